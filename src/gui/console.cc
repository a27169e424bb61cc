/*
 * Draws the run-time's console commands onto the shared Screen, or routes output to the printer
 * when the device setting says so. Numeric arguments pass through intOf and rectOf, so non-numbers
 * fall back to defaults and huge values stay bounded before the Screen clips them. Colours come
 * from the colour setting: slotTexts splits it at commas, and parseColourPair turns each pair into
 * an attribute byte via sideOf and colourCode. Every command that alters cells calls changed()
 * afterwards, so the ui layer learns the screen needs showing.
 */
#include "gui/console.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "gui/printer.h"
#include "gui/ui.h"
#include "services/functions.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// Per-runtime device state, held as a runtime component so every call sees the same flag; false
// means output goes to the screen.
struct DeviceState {
  bool printer = false;
};

DeviceState& device() { return rt().component<DeviceState>(); }

// A missing, non-numeric or non-finite value gives the fallback. Others are floored and clamped to
// plus or minus 100000, so the int cast cannot overflow: 3.7 gives 3, -0.5 gives -1.
int intOf(const Value& v, int fallback) {
  if (!v.isNumber()) return fallback;
  const double d = v.asDouble();
  if (!std::isfinite(d)) return fallback;
  return static_cast<int>(std::clamp(std::floor(d), -100000.0, 100000.0));
}

// Absent top and left count as 0; absent bottom and right become the screen's last row and column.
ScreenRect rectOf(const Value& top, const Value& left, const Value& bottom, const Value& right) {
  return ScreenRect{intOf(top, 0), intOf(left, 0), intOf(bottom, kScreenRows - 1),
                    intOf(right, kScreenCols - 1)};
}

// Letter names are accepted in either order ("BG" or "GB" give 3). An all-digit name uses at most
// its first three digits: "12" gives 12, "1234" reads as 123 and so gives -1. Any other text gives
// -1, which makes the pair unreadable.
int colourCode(std::string_view name) {
  static const std::pair<std::string_view, int> names[] = {
      {"N", 0}, {"B", 1}, {"G", 2}, {"BG", 3}, {"GB", 3}, {"R", 4}, {"RB", 5}, {"BR", 5},
      {"GR", 6}, {"RG", 6}, {"W", 7}};
  if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) {
    const int n = std::stoi(std::string(name.substr(0, 3)));
    return n <= 15 ? n : -1;
  }
  for (auto [n, code] : names)
    if (n == name) return code;
  return -1;
}

// One side of a pair: its colour code and the "+" and "*" marks.
struct Side {
  int code = -1;
  bool bright = false;
  bool blink = false;
};

// "+" and "*" may stand anywhere in a side. With no letters left the code is 0, so "/W" reads as
// black on white and "+" alone as bright black.
Side sideOf(std::string_view text) {
  Side s;
  std::string letters;
  for (char ch : text) {
    if (ch == '+')
      s.bright = true;
    else if (ch == '*')
      s.blink = true;
    else
      letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  }
  s.code = letters.empty() ? 0 : colourCode(letters);
  return s;
}

// Always yields at least one slot: "W/B,N/W" gives two, and an empty setting gives one empty slot,
// whose pair then falls back to the default.
std::vector<std::string> slotTexts(std::string_view setting) {
  std::vector<std::string> slots(1);
  for (char ch : setting) {
    if (ch == ',')
      slots.emplace_back();
    else
      slots.back().push_back(ch);
  }
  return slots;
}

void changed() { ui().screenChanged(); }

}  // namespace

Colour parseColourPair(std::string_view pair, Colour fallback) {
  while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
  while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
  if (pair.empty()) return fallback;
  std::string upper;
  for (char ch : pair) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  // The single-letter shortcuts are checked before any slash split, so they only match when they
  // are the whole pair.
  if (upper == "I") return 0x70;
  if (upper == "U") return 0x07;
  if (upper == "X") return 0x00;
  const auto slash = upper.find('/');
  const Side fg = sideOf(std::string_view(upper).substr(0, slash));
  // With no slash the background is code 0 (black).
  const Side bg = slash == std::string::npos ? Side{0} : sideOf(std::string_view(upper).substr(slash + 1));
  if (fg.code < 0 || bg.code < 0) return fallback;
  // Example "W+/B": foreground 7 and background 1 give 0x17, and the "+" adds 0x08, giving 0x1F. A
  // background code above 7, such as "N/12", keeps only its low three bits and sets the 0x80 blink
  // bit.
  int attr = (fg.code & 0x0F) | ((bg.code & 0x07) << 4);
  if (fg.bright || bg.bright) attr |= 0x08;
  if (fg.blink || bg.blink || bg.code > 7) attr |= 0x80;
  return static_cast<Colour>(attr);
}

Colour consoleColour(ColourSlot slot) {
  // One default for each of the five ColourSlot values, used when the setting has fewer slots or
  // the slot's pair is empty or unreadable.
  static const Colour defaults[] = {0x07, 0x70, 0x00, 0x00, 0x70};
  const auto index = static_cast<std::size_t>(slot);
  const std::vector<std::string> slots = slotTexts(rt().settings.colours);
  return index < slots.size() ? parseColourPair(slots[index], defaults[index]) : defaults[index];
}

void DISPBOX(const Value& top, const Value& left, const Value& bottom, const Value& right,
             const Value& frame, const Value& colour) {
  Colour c = consoleColour();
  if (colour.isText()) c = parseColourPair(colour.asText(), c);
  std::string_view bytes = kSingleFrame;
  unsigned char fill = 0;
  // Any number other than 2 keeps the single frame.
  if (frame.isNumber() && intOf(frame, 1) == 2) bytes = kDoubleFrame;
  if (frame.isText()) {
    bytes = frame.asText();
    // A ninth byte becomes the fill; the frame itself is cut to its first eight bytes.
    if (bytes.size() > 8) fill = static_cast<unsigned char>(bytes[8]);
    bytes = bytes.substr(0, 8);
  }
  Screen& s = ui().screen();
  s.box(rectOf(top, left, bottom, right), bytes, fill, c);
  // Leaves the cursor just inside the box's top-left corner, held on the screen.
  s.cursorRow = std::clamp(intOf(top, 0) + 1, 0, kScreenRows - 1);
  s.cursorCol = std::clamp(intOf(left, 0) + 1, 0, kScreenCols - 1);
  changed();
}

void SCROLL(const Value& top, const Value& left, const Value& bottom, const Value& right,
            const Value& lines) {
  Screen& s = ui().screen();
  const ScreenRect r = rectOf(top, left, bottom, right).clipped();
  if (r.empty()) return;
  const Colour c = consoleColour();
  const int n = intOf(lines, 0);
  const int height = r.bottom - r.top + 1;
  // A count of 0, or one at least as large as the height, blanks the whole rectangle.
  if (n == 0 || std::abs(n) >= height) {
    s.fill(r, ' ', c);
  } else {
    // Example: rows 5 to 9 (height 5) with n = 2 keeps 3 rows. Rows 7 to 9 move to rows 5 to 7,
    // and rows 8 and 9 become blank. With n = -2, rows 5 to 7 move to rows 7 to 9.
    const int rowsKept = height - std::abs(n);
    const ScreenRect from = n > 0 ? ScreenRect{r.top + n, r.left, r.bottom, r.right}
                                  : ScreenRect{r.top, r.left, r.top + rowsKept - 1, r.right};
    // The kept rows are saved before the fill, because the fill overwrites them.
    const std::string kept = s.save(from);
    s.fill(r, ' ', c);
    const ScreenRect to = n > 0 ? ScreenRect{r.top, r.left, r.top + rowsKept - 1, r.right}
                                : ScreenRect{r.top - n, r.left, r.bottom, r.right};
    s.restore(to, kept);
  }
  changed();
}

Value SAVESCREEN(const Value& top, const Value& left, const Value& bottom, const Value& right) {
  return Value::text(ui().screen().save(rectOf(top, left, bottom, right)));
}

void RESTSCREEN(const Value& top, const Value& left, const Value& bottom, const Value& right,
                const Value& saved) {
  // Anything but text is ignored and leaves the screen unchanged.
  if (!saved.isText()) return;
  ui().screen().restore(rectOf(top, left, bottom, right), saved.asText());
  changed();
}

void SETPOS(const Value& row, const Value& col) {
  Screen& s = ui().screen();
  s.cursorRow = std::clamp(intOf(row, 0), 0, kScreenRows - 1);
  s.cursorCol = std::clamp(intOf(col, 0), 0, kScreenCols - 1);
}

Value ROW() { return Value::integer(ui().screen().cursorRow); }
Value COL() { return Value::integer(ui().screen().cursorCol); }

void DEVPOS(const Value& row, const Value& col) {
  // The print position has no upper clamp; only negatives become 0.
  if (device().printer)
    printerMoveTo(std::max(intOf(row, 0), 0), std::max(intOf(col, 0), 0));
  else
    SETPOS(row, col);
}

void DEVOUT(const Value& value, const Value& colour) {
  const std::string text = displayText(value);
  if (device().printer) {
    printerWrite(text);
    return;
  }
  Colour c = consoleColour();
  if (colour.isText()) c = parseColourPair(colour.asText(), c);
  Screen& s = ui().screen();
  s.put(s.cursorRow, s.cursorCol, text, c);
  // The cursor moves past the text on the same row and stops at the last column; it never wraps to
  // the next row.
  s.cursorCol = std::min<int>(s.cursorCol + static_cast<int>(text.size()), kScreenCols - 1);
  changed();
}

void SAY(const Value& row, const Value& col, const Value& value) {
  DEVPOS(row, col);
  DEVOUT(value);
}

Value SETDEVICE(const Value& name) {
  DeviceState& d = device();
  Value previous = Value::text(d.printer ? "PRINTER" : "SCREEN");
  // A non-text argument only reports the current device. Otherwise, spaces are dropped and any
  // name starting with "PRIN" selects the printer; every other text selects the screen.
  if (name.isText()) {
    std::string upper;
    for (char ch : name.asText())
      if (ch != ' ') upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    d.printer = upper.rfind("PRIN", 0) == 0;
  }
  return previous;
}

bool printerIsDevice() { return device().printer; }

std::string displayText(const Value& v) {
  switch (v.kind()) {
    case Kind::Text: return v.asText();
    case Kind::Number: return STR(v).asText();
    case Kind::Date: return DTOC(v).asText();
    case Kind::Logical: return v.asLogical() ? "T" : "F";
    case Kind::Nil: return "NIL";
    // Kinds not listed show as an empty text.
    default: return std::string();
  }
}

}  // namespace talvor
