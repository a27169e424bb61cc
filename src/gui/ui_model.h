// What the UI port holds: dialogs and their controls, as the program built them.
// Backends only draw this model; they never own any of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/value.h"

namespace talvor {

// A dialog's rectangle in the pack's row/column units.
struct DialogRect {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

// The same rectangle in pixels: a row is 15.1 pixels, a column 7.9, each product
// truncated (rows 6-13, columns 10-68 give 90, 79, 196, 537).
DialogRect dialogPixels(const DialogRect& units);

enum class CursorShape { Arrow, Wait };

// Text shows a bound value read-only (refreshed on demand); Label a fixed text;
// Entry edits a value through its get/set access; Button ends a modal run with
// its result; List shows lines.
enum class ControlKind { Text, Label, Entry, Button, List };

// Where a control sits: row and column in the pack's units (fractions allowed),
// width and height in pixels, as the program gave them.
struct ControlPlace {
  double row = 0;
  double col = 0;
  int width = 0;
  int height = 0;
};

struct Control {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  ControlPlace place;
  std::string caption;  // label text, button caption ("&" before its accelerator letter)
  std::function<Value()> get;
  std::function<void(const Value&)> set;
  std::string picture;
  bool masked = false;  // an entry that shows '*' for every character (passwords)
  std::vector<std::string> items;  // a list's lines
  int result = 0;                  // a button's answer
};

// What a dialog is for. Boxes, notices and the error dialog are recorded and
// answered by their role; Plain dialogs are the program's own.
enum class DialogRole { Plain, Info, Alert, Stop, Notice, Error };

struct Dialog {
  int id = 0;
  std::string title;
  DialogRect units;
  bool pixels = false;  // the rectangle is in pixels, not in row/column units
  DialogRole role = DialogRole::Plain;
  std::string message;  // a box's or notice's text; the error dialog's message line
  std::vector<Control> controls;
  bool shown = false;
  bool centred = false;
  bool modal = false;
  int defaultResult = 0;     // the default button's result (Enter on a field)
  int closeResult = 0;       // the answer when the dialog is closed (Esc)
  int unattendedResult = 0;  // the answer when nobody can answer
  std::optional<int> answeredBy;  // an answer given without asking (an error policy)
  double seconds = 0;             // how long a notice stays

  const Control* control(int controlId) const;
  Control* control(int controlId);
  // The buttons, in the order they were added.
  std::vector<const Control*> buttons() const;
};

// The caption without its "&" marks; the accelerator is the letter after "&"
// (0 when there is none), upper-cased.
std::string plainCaption(const std::string& caption);
char acceleratorOf(const std::string& caption);

}  // namespace talvor
