// The console's screen: 25 rows of 80 cells, each a byte and a colour. Every
// console operation draws into it; a backend shows it. Bytes are shown through
// code page 437.
//
// Coordinates outside the screen are clipped, never an error: a rectangle is
// cut to the screen, text running past column 79 is cut, a row outside 0-24
// draws nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvor {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// A colour is an attribute byte: foreground in the low four bits (8 = bright),
// background in the next three, blink in the top bit.
using Colour = std::uint8_t;
inline constexpr Colour kPlainColour = 0x07;  // white on black

struct Cell {
  unsigned char ch = ' ';
  Colour colour = kPlainColour;
  bool operator==(const Cell&) const = default;
};

struct ScreenRect {
  int top = 0;
  int left = 0;
  int bottom = kScreenRows - 1;
  int right = kScreenCols - 1;
  // The part of the rectangle on the screen; empty() when nothing is left.
  ScreenRect clipped() const;
  bool empty() const { return top > bottom || left > right; }
};

class Screen {
 public:
  Screen();

  const Cell& at(int row, int col) const { return cells_[row * kScreenCols + col]; }
  void put(int row, int col, std::string_view bytes, Colour colour);
  void fill(ScreenRect rect, unsigned char ch, Colour colour);
  // Frame bytes in the order top-left, top, top-right, right, bottom-right,
  // bottom, bottom-left, left; the inside is filled with `fill` unless it is 0.
  void box(ScreenRect rect, std::string_view frame, unsigned char fill, Colour colour);

  // The cells of a rectangle as two bytes each (character, colour), row by row;
  // restore() puts such a text back into a rectangle of the same size (a text
  // too short leaves the rest as it is).
  std::string save(ScreenRect rect) const;
  void restore(ScreenRect rect, std::string_view saved);

  // A row's 80 bytes.
  std::string rowText(int row) const;

  int cursorRow = 0;
  int cursorCol = 0;
  bool cursorShown = false;

 private:
  std::vector<Cell> cells_;
};

}  // namespace talvor
