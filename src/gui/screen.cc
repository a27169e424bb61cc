/*
 * The screen is one flat vector of 25×80 cells, where a cell's index is row * 80 + col. Every
 * drawing call clips before it writes: put skips bytes that fall off the row, fill, save and
 * restore work on the clipped rectangle, and box draws through put, so frame cells off the screen
 * are dropped. save and restore share one layout of two bytes per cell, row by row, so a restore
 * over the same rectangle puts back what save took.
 */
#include "gui/screen.h"

#include <algorithm>

namespace talvor {

// Each edge is clipped on its own. A rectangle wholly off the screen ends with top > bottom or
// left > right, which empty() reports. Example: {-3, 70, 30, 90} becomes {0, 70, 24, 79}.
ScreenRect ScreenRect::clipped() const {
  return ScreenRect{std::max(top, 0), std::max(left, 0), std::min(bottom, kScreenRows - 1),
                    std::min(right, kScreenCols - 1)};
}

Screen::Screen() : cells_(kScreenRows * kScreenCols) {}

void Screen::put(int row, int col, std::string_view bytes, Colour colour) {
  if (row < 0 || row >= kScreenRows) return;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The sum is taken as a long so that col plus the offset cannot overflow an int. Columns left
    // of 0 are skipped: text starting at column -2 shows from its third byte.
    const long c = col + static_cast<long>(i);
    if (c >= kScreenCols) break;
    if (c < 0) continue;
    cells_[row * kScreenCols + c] = Cell{static_cast<unsigned char>(bytes[i]), colour};
  }
}

void Screen::fill(ScreenRect rect, unsigned char ch, Colour colour) {
  const ScreenRect r = rect.clipped();
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) cells_[row * kScreenCols + col] = Cell{ch, colour};
}

void Screen::box(ScreenRect rect, std::string_view frame, unsigned char fillByte, Colour colour) {
  if (rect.empty()) return;
  auto frameAt = [&](std::size_t i) {
    // An index past the end of `frame` uses its last byte, so a one-byte frame such as "*" draws
    // every edge with that byte; an empty frame draws spaces.
    return static_cast<unsigned char>(frame.empty() ? ' ' : frame[std::min(i, frame.size() - 1)]);
  };
  const int t = rect.top, l = rect.left, b = rect.bottom, r = rect.right;
  // The inside is clipped by fill, so a box only one or two rows or columns wide has an empty
  // inside and nothing is filled.
  if (fillByte != 0) fill(ScreenRect{t + 1, l + 1, b - 1, r - 1}, fillByte, colour);
  auto cell = [&](int row, int col, unsigned char ch) {
    put(row, col, std::string_view(reinterpret_cast<const char*>(&ch), 1), colour);
  };
  // The edge loops leave out the corners, and the b != t and r != l checks stop a one-row or
  // one-column box from drawing the same cells twice.
  for (int col = l + 1; col < r; ++col) {
    cell(t, col, frameAt(1));
    if (b != t) cell(b, col, frameAt(5));
  }
  for (int row = t + 1; row < b; ++row) {
    cell(row, l, frameAt(7));
    if (r != l) cell(row, r, frameAt(3));
  }
  cell(t, l, frameAt(0));
  if (r != l) cell(t, r, frameAt(2));
  if (b != t) {
    cell(b, r, frameAt(4));
    cell(b, l, frameAt(6));
  }
}

std::string Screen::save(ScreenRect rect) const {
  const ScreenRect r = rect.clipped();
  std::string out;
  if (r.empty()) return out;
  // Two bytes per cell: a 3×10 rectangle saves 60 bytes.
  out.reserve(static_cast<std::size_t>((r.bottom - r.top + 1) * (r.right - r.left + 1) * 2));
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) {
      out.push_back(static_cast<char>(at(row, col).ch));
      out.push_back(static_cast<char>(at(row, col).colour));
    }
  return out;
}

void Screen::restore(ScreenRect rect, std::string_view saved) {
  const ScreenRect r = rect.clipped();
  std::size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col, i += 2) {
      // Stops when fewer than two bytes are left, so a short text restores only the leading cells.
      // The rectangle is clipped as in save, so the offsets line up.
      if (i + 1 >= saved.size()) return;
      cells_[row * kScreenCols + col] = Cell{static_cast<unsigned char>(saved[i]),
                                             static_cast<Colour>(saved[i + 1])};
    }
}

std::string Screen::rowText(int row) const {
  std::string out(kScreenCols, ' ');
  // A row off the screen gives 80 spaces.
  if (row < 0 || row >= kScreenRows) return out;
  for (int col = 0; col < kScreenCols; ++col) out[col] = static_cast<char>(at(row, col).ch);
  return out;
}

}  // namespace talvor
