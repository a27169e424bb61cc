// Dialogs drawn on the console: a framed box in the middle of the screen with
// the dialog's lines, its entry fields and its buttons, and the keys that answer
// it (Tab and the arrows move between fields and buttons, Enter presses the
// button in focus or the default button from a field, Esc closes, a button's
// accelerator letter presses it).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "services/key_codes.h"
#include "services/keyboard.h"

namespace talvor {

namespace {

constexpr Colour kFace = 0x70;     // black on white
constexpr Colour kFocus = 0x1F;    // bright white on blue
constexpr Colour kField = 0x07;    // white on black
// Passed to Screen::box as the frame's characters.
constexpr char kFrame[] = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
// A list shows at most its first 8 items; the rest are not drawn.
constexpr std::size_t kMaxListLines = 8;
constexpr int kMinEntryWidth = 8;

std::string textOf(const Value& v) { return v.isText() ? v.asText() : std::string(); }

int entryWidth(const Control& c, std::size_t valueLength) {
  // The widest of 8 columns, the pixel width divided by 8, and the value's length: a 120-pixel
  // field holding 5 characters gets max(8, 15, 5) = 15 columns.
  return std::max<int>({kMinEntryWidth, c.place.width / 8, static_cast<int>(valueLength)});
}

// "&Quit" becomes "[ Quit ]", 8 columns wide.
std::string buttonFace(const Control& c) { return "[ " + plainCaption(c.caption) + " ]"; }

// One line of the dialog's inside: text, an entry field, or a row of buttons.
struct Line {
  std::string text;
  // -1 means the line holds no entry field; entry and buttons index into d.controls.
  int entry = -1;                // index of an entry control
  std::vector<int> buttons;      // indexes of button controls
};

struct EntryState {
  std::string text;
  // cursor is a character index into text; width caps how long text may grow while editing;
  // originalLength lets commit pad the value back to its first length.
  std::size_t cursor = 0;
  std::size_t width = 0;
  std::size_t originalLength = 0;
};

struct Layout {
  std::vector<Line> lines;
  int innerWidth = 0;
};

// The widest text line a box on the console holds.
constexpr int kMaxTextWidth = kScreenCols - 6;

// A text cut into lines of at most kMaxTextWidth, at blanks where it has them,
// so that a long message is shown whole rather than cut off at the box.
std::vector<std::string> wrapped(const std::string& text) {
  std::vector<std::string> lines;
  std::string rest = text;
  const auto width = static_cast<std::size_t>(kMaxTextWidth);
  while (rest.size() > width) {
    // The cut goes at the last blank at index width or below, so the first piece never exceeds
    // width characters; with no usable blank, a long word is hard-cut at exactly width.
    std::size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut == 0) cut = width;
    lines.push_back(rest.substr(0, cut));
    rest.erase(0, cut);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  lines.push_back(rest);
  return lines;
}

Layout layOut(const Dialog& d, const std::map<int, EntryState>& entries) {
  Layout lay;
  const Control* lastButton = nullptr;
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    const Control& c = d.controls[i];
    const int index = static_cast<int>(i);
    // Any non-button control breaks the run of buttons, so buttons with another control between
    // them start a new line.
    if (c.kind != ControlKind::Button) lastButton = nullptr;
    switch (c.kind) {
      case ControlKind::Label:
        for (std::string& line : wrapped(plainCaption(c.caption))) lay.lines.push_back({std::move(line), -1, {}});
        break;
      case ControlKind::Text:
        for (std::string& line : wrapped(c.get ? textOf(c.get()) : "")) lay.lines.push_back({std::move(line), -1, {}});
        break;
      case ControlKind::List:
        for (std::size_t k = 0; k < c.items.size() && k < kMaxListLines; ++k)
          lay.lines.push_back({"  " + c.items[k], -1, {}});
        break;
      case ControlKind::Entry: lay.lines.push_back({"", index, {}}); break;
      case ControlKind::Button:
        // Buttons on one row of the dialog share a line; the first row of
        // buttons is set off from the text above it.
        if (lastButton && lastButton->place.row == c.place.row) {
          lay.lines.back().buttons.push_back(index);
        } else {
          // A blank line goes only before the first button row that follows other content; further
          // button rows directly below add none.
          if (!lastButton && !lay.lines.empty()) lay.lines.push_back({});
          lay.lines.push_back({"", -1, {index}});
        }
        lastButton = &c;
        break;
    }
  }
  int width = static_cast<int>(d.title.size()) + 2;
  for (const Line& line : lay.lines) {
    int w = static_cast<int>(line.text.size());
    // entries must hold every entry control; both callers fill it for each one before laying out.
    if (line.entry >= 0) w = static_cast<int>(entries.at(line.entry).width);
    if (!line.buttons.empty()) {
      // Faces are separated by single blanks: "[ Quit ]" and "[ Retry ]" give -1 + 9 + 10 = 18.
      w = -1;
      for (int b : line.buttons) w += static_cast<int>(buttonFace(d.controls[b]).size()) + 1;
    }
    width = std::max(width, w);
  }
  // The box is never narrower than 16 columns or wider than kMaxTextWidth, whatever the title or
  // the lines.
  lay.innerWidth = std::clamp(width, 16, kMaxTextWidth);
  return lay;
}

ScreenRect placeOf(const Layout& lay) {
  // Two rows for the frame. Five lines with innerWidth 20 give a 7-row, 24-column box, centred by
  // integer halving.
  const int height = std::min<int>(static_cast<int>(lay.lines.size()) + 2, kScreenRows);
  // Four extra columns hold the frame and one blank on each side, which is why draw() starts text
  // at left + 2.
  const int width = lay.innerWidth + 4;
  const int top = (kScreenRows - height) / 2;
  const int left = (kScreenCols - width) / 2;
  return ScreenRect{top, left, top + height - 1, left + width - 1};
}

void draw(Screen& screen, const Dialog& d, const Layout& lay, const ScreenRect& rect,
          const std::map<int, EntryState>& entries, int focusControl) {
  screen.box(rect, kFrame, ' ', kFace);
  if (!d.title.empty()) {
    const std::string title = " " + d.title.substr(0, lay.innerWidth) + " ";
    screen.put(rect.top, rect.left + (rect.right - rect.left + 1 - int(title.size())) / 2, title,
               kFace);
  }
  // The cursor stays hidden unless a focused entry field places it below.
  screen.cursorShown = false;
  int row = rect.top + 1;
  const int col = rect.left + 2;
  for (const Line& line : lay.lines) {
    // Lines that do not fit between the frame rows are dropped.
    if (row >= rect.bottom) break;
    if (line.entry >= 0) {
      const EntryState& e = entries.at(line.entry);
      // The field is padded to its full width, so its extent shows even when empty; masked fields
      // show one '*' per character.
      std::string shown = d.controls[line.entry].masked ? std::string(e.text.size(), '*') : e.text;
      shown.resize(e.width, ' ');
      screen.put(row, col, shown, line.entry == focusControl ? kFocus : kField);
      if (line.entry == focusControl) {
        screen.cursorRow = row;
        screen.cursorCol = col + static_cast<int>(e.cursor);
        screen.cursorShown = true;
      }
    } else if (!line.buttons.empty()) {
      int c = col;
      for (int b : line.buttons) {
        const std::string face = buttonFace(d.controls[b]);
        screen.put(row, c, face, b == focusControl ? kFocus : kFace);
        c += static_cast<int>(face.size()) + 1;
      }
    } else {
      screen.put(row, col, line.text.substr(0, lay.innerWidth), kFace);
    }
    ++row;
  }
}

// Returns whether the key was an edit or cursor key. A printable key from 32 to 255, except 127,
// is inserted only while the text is shorter than the field, so the field never scrolls.
bool editEntry(EntryState& e, int key) {
  switch (key) {
    case key::Left: if (e.cursor > 0) --e.cursor; return true;
    case key::Right: if (e.cursor < e.text.size()) ++e.cursor; return true;
    case key::Home: e.cursor = 0; return true;
    case key::End: e.cursor = e.text.size(); return true;
    case key::Backspace:
      if (e.cursor > 0) e.text.erase(--e.cursor, 1);
      return true;
    case key::Del:
      if (e.cursor < e.text.size()) e.text.erase(e.cursor, 1);
      return true;
  }
  if (key >= 32 && key <= 255 && key != 127) {
    if (e.text.size() < e.width) e.text.insert(e.cursor++, 1, static_cast<char>(key));
    return true;
  }
  return false;
}

}  // namespace

Ui::Painted Ui::paintOnConsole(const Dialog& d, int focus) {
  // Entry fields start from their getter's value with the cursor at 0; the saved cells let
  // unpaint() restore what was under the box.
  std::map<int, EntryState> entries;
  for (std::size_t i = 0; i < d.controls.size(); ++i)
    if (d.controls[i].kind == ControlKind::Entry) {
      const std::string text = d.controls[i].get ? textOf(d.controls[i].get()) : "";
      entries[int(i)] = EntryState{text, 0, std::size_t(entryWidth(d.controls[i], text.size())),
                                   text.size()};
    }
  const Layout lay = layOut(d, entries);
  Painted p{placeOf(lay), {}};
  p.under = screen_.save(p.rect);
  draw(screen_, d, lay, p.rect, entries, focus);
  screenChanged();
  return p;
}

void Ui::unpaint(const Painted& p) {
  screen_.restore(p.rect, p.under);
  screenChanged();
}

int Ui::runOnConsole(Dialog& d) {
  std::map<int, EntryState> entries;
  std::vector<int> focusables;
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    const Control& c = d.controls[i];
    if (c.kind == ControlKind::Entry) {
      // The width comes from the untrimmed length; trailing blanks are then cut so the cursor
      // starts just after the real text.
      std::string text = c.get ? textOf(c.get()) : "";
      const std::size_t original = text.size();
      const std::size_t width = std::size_t(entryWidth(c, original));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      entries[int(i)] = EntryState{text, text.size(), width, original};
    }
    if (c.kind == ControlKind::Entry || c.kind == ControlKind::Button) focusables.push_back(int(i));
  }
  std::size_t focus = 0;
  for (std::size_t f = 0; f < focusables.size(); ++f) {
    const Control& c = d.controls[focusables[f]];
    if (c.kind == ControlKind::Entry) { focus = f; break; }
    // Focus starts on the first entry field; without one, it goes to the last button whose result
    // is the default, else to the first focusable control.
    if (c.result == d.defaultResult) focus = f;
  }
  const Layout first = layOut(d, entries);
  const ScreenRect rect = placeOf(first);
  const Painted painted{rect, screen_.save(rect)};
  // draw() moves and hides the cursor, so its earlier state is kept here and put back before the
  // box is removed.
  const bool cursorWasShown = screen_.cursorShown;
  const int cursorRow = screen_.cursorRow, cursorCol = screen_.cursorCol;

  auto commit = [&] {
    for (auto& [index, e] : entries) {
      const Control& c = d.controls[index];
      std::string text = e.text;
      // The value is padded back to its first length: "ab   " edited to "abc" is stored as "abc
      // ". Only Enter and accelerators commit, so Esc leaves the variables untouched.
      if (e.originalLength > text.size()) text.resize(e.originalLength, ' ');
      if (c.set) c.set(Value::text(text));
    }
  };
  // Starting from the close result means Esc breaks out with it.
  int result = d.closeResult;
  for (;;) {
    const int focusControl = focusables.empty() ? -1 : focusables[focus];
    // The layout is rebuilt each turn so text controls are read again, while the box keeps the
    // rect worked out at the start.
    draw(screen_, d, layOut(d, entries), rect, entries, focusControl);
    screenChanged();
    const int k = INKEY(0);
    if (k == 0) {  // nobody can answer
      result = d.unattendedResult;
      break;
    }
    if (k == key::Esc) break;
    const Control* current = focusControl >= 0 ? &d.controls[focusControl] : nullptr;
    const bool onEntry = current && current->kind == ControlKind::Entry;
    const std::size_t n = focusables.size();
    // Focus wraps around. On an entry, Left and Right move the text cursor instead; from focus 0
    // of 3, ShiftTab gives (0 + 3 - 1) % 3 = 2.
    if (n && (k == key::Tab || k == key::Down || (!onEntry && k == key::Right))) {
      focus = (focus + 1) % n;
      continue;
    }
    if (n && (k == key::ShiftTab || k == key::Up || (!onEntry && k == key::Left))) {
      focus = (focus + n - 1) % n;
      continue;
    }
    if (k == key::Enter) {
      commit();
      // Enter on a field, or with nothing focusable, gives the default result; on a button it
      // gives that button's result.
      result = onEntry || !current ? d.defaultResult : current->result;
      break;
    }
    if (onEntry) {
      // Every other key on an entry field goes to editing, so letters typed there never reach the
      // accelerators.
      editEntry(entries[focusControl], k);
      continue;
    }
    // Keys of 256 and above have no letter; a lower-case letter matches too, since both sides are
    // upper-cased, and the last matching button wins.
    const int letter = k < 256 ? std::toupper(k) : 0;
    const Control* pressed = nullptr;
    for (const Control* b : d.buttons())
      if (letter && acceleratorOf(b->caption) == letter) pressed = b;
    if (pressed) {
      commit();
      result = pressed->result;
      break;
    }
    // Any other key is not one of this dialog's: ignored.
  }
  screen_.cursorShown = cursorWasShown;
  screen_.cursorRow = cursorRow;
  screen_.cursorCol = cursorCol;
  unpaint(painted);
  return result;
}

}  // namespace talvor
