/*
 * Runs the run-time's entry-field reads on the console screen. A field is the array GETNEW builds;
 * fieldOf unpacks it into a Field, and EditBuffer turns the value from the field's get/set block
 * into fixed-length text, edits it key by key according to the value's kind and the picture, and
 * converts it back. READMODAL draws every field, then edits one field at a time with keys from
 * INKEY until a key leaves it, stores the result through the block and checks the valid block
 * before moving on. ReadState, held by the runtime, carries the kill flag READKILL sets and the
 * insert mode that Ins toggles; insert mode is never reset, so it carries into later reads.
 * getList and addToGetList keep the public GETLIST array.
 */
#include "gui/entry_field.h"

#include <algorithm>
#include <cctype>

#include "gui/console.h"
#include "gui/ui.h"
#include "services/conversions.h"
#include "services/error.h"
#include "services/expr/expression.h"
#include "services/functions.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// Indices into the field array, in the order GETNEW builds it; kSlots (6) is the least size
// fieldOf accepts.
enum Slot { kBlock, kRow, kCol, kPicture, kValid, kMasked, kSlots };

// exitFor treats it like PgDn and PgUp.
constexpr int CtrlW = 23;  // ends a read (the same code as Ctrl+End)

// kill is cleared at the start of each READMODAL and checked after every key it reads; insert is
// flipped by Ins.
struct ReadState {
  bool kill = false;
  bool insert = false;
};

ReadState& readState() { return rt().component<ReadState>(); }

// The letters allowed after "@"; parsePicture rejects any other non-digit, and only '!' changes
// editing.
const std::string kFunctionLetters = "!ABCDEKRSXZ";

void syntaxError(const std::string& text, const std::string& what) {
  RuntimeError e = makeError("BASE", gen::SyntaxError, 0, text);
  e.args.push_back(Value::text(what));
  raise(e);
}

// A picture: "@" function letters (up to a blank), then a template.
struct Picture {
  bool upper = false;
  std::string mask;  // the template, empty for none
};

// For "@!S20 XXX", the characters '!', 'S', '2' and '0' are checked, '!' sets upper, and "XXX",
// after the blank, becomes the mask. Without a leading "@" the whole text is the mask; with "@"
// but no blank there is no mask. Returns false at the first unknown letter, leaving p partly
// filled.
bool parsePicture(const std::string& text, Picture& p) {
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == '@') {
    std::size_t i = 1;
    for (; i < rest.size() && rest[i] != ' '; ++i) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[i])));
      if (std::isdigit(static_cast<unsigned char>(c))) continue;  // @S20
      if (kFunctionLetters.find(c) == std::string::npos) return false;
      if (c == '!') p.upper = true;
    }
    // The + 1 skips the blank that ends the function letters.
    rest = i < rest.size() ? rest.substr(i + 1) : std::string_view();
  }
  p.mask = std::string(rest);
  return true;
}

// Template characters that take a typed character; any other mask character is a literal the
// cursor skips.
bool isMaskSlot(char m) { return std::string_view("9#ANXLY!$*").find(m) != std::string_view::npos; }

// The text being edited for one field.
class EditBuffer {
 public:
  // Numbers and dates start from their STR and DTOC text, which fixes the buffer's length; text
  // with a mask is padded or cut to the mask's length. No edit changes the length afterwards:
  // insert drops the last character and delete pads one blank. The cursor starts on the first
  // slot.
  EditBuffer(const Value& original, const Picture& picture) : original_(original), picture_(picture) {
    switch (original.kind()) {
      case Kind::Number: text_ = STR(original).asText(); break;
      case Kind::Date: text_ = DTOC(original).asText(); break;
      case Kind::Logical: text_ = logicalText(original.asLogical()); break;
      case Kind::Text: text_ = original.asText(); break;
      default: text_ = displayText(original); break;
    }
    if (!picture_.mask.empty() && original.isText()) text_.resize(picture_.mask.size(), ' ');
    pos_ = firstSlot();
  }

  const std::string& text() const { return text_; }
  std::size_t pos() const { return pos_; }
  bool changed() const { return changed_; }

  // Types one character; false when the cursor stood past the end.
  bool type(unsigned char c, bool insert) {
    // pos_ equal to the size means the cursor is past the last slot; READMODAL treats false as
    // typing past the end.
    if (pos_ >= text_.size()) return false;
    // Only T, F, Y and N count; other keys are swallowed. The whole text becomes one letter (Y/N
    // or T/F by the picture, whichever was typed) and the cursor goes to the end, so the next
    // character returns false.
    if (original_.isLogical()) {
      const int u = std::toupper(c);
      if (u != 'T' && u != 'F' && u != 'Y' && u != 'N') return true;
      text_ = logicalText(u == 'T' || u == 'Y');
      changed_ = true;
      pos_ = text_.size();
      return true;
    }
    const char m = maskAt(pos_);
    // Numbers, dates and '9' or '#' slots take digits; numbers also take '-', '.' and a blank, '#'
    // also '-' and a blank. A refused key returns true, so the cursor stays put.
    if (original_.isNumber() || original_.isDate() || m == '9' || m == '#') {
      if (!std::isdigit(c) && !(original_.isNumber() && (c == '-' || c == '.' || c == ' ')) &&
          !(m == '#' && (c == '-' || c == ' ')))
        return true;
    }
    // For example, width 6 holding "    42" and '7' typed gives "7     " with the cursor at 1.
    if (original_.isNumber() && !changed_) {  // the first key replaces the number
      text_.assign(text_.size(), ' ');
      pos_ = 0;
    }
    // A point can only be found when one was typed earlier, since the first key blanked the text.
    // For "1 2.   " typing '.' removes the blanks of the whole part and right-aligns it: " 12.
    // ", cursor at 4.
    if (original_.isNumber() && c == '.') {
      const auto point = text_.find('.');
      if (point != std::string::npos) {
        // The whole part typed so far moves right up to the point.
        std::string whole = text_.substr(0, point);
        whole.erase(std::remove(whole.begin(), whole.end(), ' '), whole.end());
        std::string padded(point - std::min(point, whole.size()), ' ');
        text_.replace(0, point, padded + whole.substr(0, point));
        pos_ = point + 1;
        changed_ = true;
        return true;
      }
    }
    // Either "@!" for the whole field or a '!' slot in the template.
    if (picture_.upper || m == '!') c = static_cast<unsigned char>(std::toupper(c));
    // Insert shifts the rest right and drops the last character; dates always overwrite so their
    // separators stay in place.
    if (insert && !original_.isDate()) {
      text_.insert(pos_, 1, static_cast<char>(c));
      text_.pop_back();
    } else {
      text_[pos_] = static_cast<char>(c);
    }
    changed_ = true;
    advance();
    return true;
  }

  // Moves to the previous slot; at position 0 it stops there even when 0 is a literal.
  void left() {
    while (pos_ > 0) {
      --pos_;
      if (isSlot(pos_)) break;
    }
  }
  void right() {
    if (pos_ < text_.size()) advance();
  }
  void home() { pos_ = firstSlot(); }
  // The cursor goes after the last non-blank but no further than the last character: "ab  " gives
  // 2, "abcd" gives 3, all blanks give 0.
  void end() {
    std::size_t last = text_.size();
    while (last > 0 && text_[last - 1] == ' ') --last;
    pos_ = std::min(last, text_.empty() ? 0 : text_.size() - 1);
  }
  // Moves to the previous slot and deletes there, so the text after it closes up.
  void backspace() {
    if (pos_ == 0) return;
    left();
    del();
  }
  // Text and numbers close up and get a blank at the end; a date's digit is blanked in place;
  // logicals ignore it.
  void del() {
    if (pos_ >= text_.size() || original_.isLogical()) return;
    if (original_.isDate()) {
      text_[pos_] = ' ';
    } else {
      text_.erase(pos_, 1);
      text_.push_back(' ');
    }
    changed_ = true;
  }

  // The edited value, in the original's kind; false for a date that does not
  // exist.
  bool value(Value& out) const {
    // Numbers keep the original's width and decimals; when the original has no decimals a
    // fractional result is cut toward zero, so "12.7" stores 12.
    switch (original_.kind()) {
      case Kind::Number: {
        Number n = parseVal(text_);
        const Number& o = original_.asNumber();
        n.width = o.width;
        n.decimals = o.decimals;
        if (o.decimals == 0 && n.isDouble) n = Number{false, static_cast<int64_t>(n.real), 0.0, o.width, 0};
        out = Value::number(n);
        return true;
      }
      case Kind::Date: {
        // A date with no digits at all counts as the empty date and is accepted; otherwise CTOD
        // must give a non-zero day.
        const bool blank = std::all_of(text_.begin(), text_.end(), [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); });
        out = CTOD(Value::text(text_));
        return blank || out.asDay() != 0;
      }
      case Kind::Logical: out = Value::logical(text_ == "T" || text_ == "Y"); return true;
      default: out = Value::text(text_); return true;
    }
  }

 private:
  std::string logicalText(bool b) const {
    // Y/N when the template begins with 'Y' or 'y', else T/F.
    const bool yesNo = !picture_.mask.empty() && std::toupper(static_cast<unsigned char>(picture_.mask[0])) == 'Y';
    return yesNo ? (b ? "Y" : "N") : (b ? "T" : "F");
  }
  // 0 past the mask's end, so positions beyond the template, or with no template, count as slots.
  char maskAt(std::size_t i) const {
    return i < picture_.mask.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(picture_.mask[i]))) : 0;
  }
  // Positions that take a typed character: not the date's separators, not a
  // template's literals.
  bool isSlot(std::size_t i) const {
    // A date position is a slot where the date format has a letter at that position; positions
    // past the format use its last character. With "DD/MM/YY", position 2 ('/') is skipped.
    if (original_.isDate()) return std::isalpha(static_cast<unsigned char>(rt().settings.dateFormat[std::min(i, rt().settings.dateFormat.size() - 1)]));
    const char m = maskAt(i);
    return m == 0 || isMaskSlot(m);
  }
  std::size_t firstSlot() const {
    std::size_t i = 0;
    while (i < text_.size() && !isSlot(i)) ++i;
    return i;
  }
  void advance() {
    // Moves at least one place, then past literals; may stop at the size, which type treats as the
    // end.
    ++pos_;
    while (pos_ < text_.size() && !isSlot(pos_)) ++pos_;
  }

  Value original_;
  Picture picture_;
  std::string text_;
  std::size_t pos_ = 0;
  bool changed_ = false;
};

// Non-numbers give 0; fractions are cut toward zero.
int intOf(const Value& v) { return v.isNumber() ? static_cast<int>(v.asDouble()) : 0; }

struct Field {
  Value block;
  int row = 0;
  int col = 0;
  Picture picture;
  Value valid;
  bool masked = false;
};

// False when the value is not an array, has fewer than six elements, or its first is not a block.
// A picture that parsePicture rejects leaves the picture as far as it was parsed.
bool fieldOf(const Value& get, Field& f) {
  if (!get.isArray() || get.asArray().size() < kSlots) return false;
  const ValueArray& a = get.asArray();
  if (!a[kBlock].isBlock()) return false;
  f.block = a[kBlock];
  f.row = intOf(a[kRow]);
  f.col = intOf(a[kCol]);
  if (a[kPicture].isText()) parsePicture(a[kPicture].asText(), f.picture);
  f.valid = a[kValid];
  f.masked = a[kMasked].isLogical() && a[kMasked].asLogical();
  return true;
}

// One '*' per character: the length shows, the content does not.
void show(const Field& f, const std::string& text, Colour colour) {
  const std::string shown = f.masked ? std::string(text.size(), '*') : text;
  ui().screen().put(f.row, f.col, shown, colour);
}

// Only an explicit logical false fails; no valid block or a non-logical result passes.
bool passesValid(const Field& f) {
  if (!f.valid.isBlock()) return true;
  const Value ok = f.valid.call();
  return !ok.isLogical() || ok.asLogical();
}

enum class Exit { Next, Previous, EndRead, Escape, Stay };

Exit exitFor(int k) {
  switch (k) {
    case key::Enter:
    case key::Tab:
    case key::Down: return Exit::Next;
    case key::Up:
    case key::ShiftTab: return Exit::Previous;
    case key::PgDn:
    case key::PgUp:
    case CtrlW: return Exit::EndRead;
    case key::Esc: return Exit::Escape;
    default: return Exit::Stay;
  }
}

}  // namespace

// The picture is checked only when it is text, and is stored as given; fieldOf parses it again at
// each read.
Value GETNEW(const Value& row, const Value& col, const Value& block, const Value& picture,
             const Value& valid, const Value& masked) {
  if (picture.isText()) {
    Picture p;
    if (!parsePicture(picture.asText(), p)) {
      syntaxError(picture.asText(), "picture function not known");
      return Value();
    }
  }
  ui().noteClass("GET");
  return Value::array({block, row, col, picture, valid, masked});
}

// The shared pointer lets every copy of the block share one compiled expression; arguments are
// ignored and each call evaluates it again.
Value validBlock(const std::string& conditionText) {
  auto compiled = compileExpression(conditionText);
  if (!compiled.ok()) {
    syntaxError(conditionText, compiled.error);
    return Value();
  }
  std::shared_ptr<CompiledExpr> expr(std::move(compiled.expr));
  return Value::block([expr](std::span<const Value>) { return expr->eval(); });
}

// An index past the array's current end gives NIL and stores nothing; with an argument the element
// is set first and the new value returned.
Value elementBlock(const Value& array, std::size_t index) {
  return Value::block([array, index](std::span<const Value> args) {
    ValueArray& a = array.asArray();
    if (index >= a.size()) return Value();
    if (!args.empty()) a[index] = args[0];
    return a[index];
  });
}

// Elements that fieldOf rejects are dropped; with none left the result is false and nothing is
// drawn.
Value READMODAL(const Value& list) {
  std::vector<Field> fields;
  if (list.isArray())
    for (const Value& get : list.asArray()) {
      Field f;
      if (fieldOf(get, f)) fields.push_back(std::move(f));
    }
  if (fields.empty()) return Value::logical(false);
  ReadState& state = readState();
  state.kill = false;
  Screen& screen = ui().screen();
  const Colour unselected = consoleColour(ColourSlot::Unselected);
  const Colour enhanced = consoleColour(ColourSlot::Enhanced);
  for (const Field& f : fields) show(f, EditBuffer(f.block.call(), f.picture).text(), unselected);

  bool updated = false;
  std::size_t current = 0;
  for (;;) {
    const Field& f = fields[current];
    // The buffer is rebuilt from the block each time a field is entered, so after a refused date
    // or a failed valid check editing starts again from the stored value.
    EditBuffer buffer(f.block.call(), f.picture);
    Exit exit = Exit::Stay;
    bool noKeys = false;
    while (exit == Exit::Stay) {
      show(f, buffer.text(), enhanced);
      screen.cursorRow = f.row;
      screen.cursorCol = f.col + static_cast<int>(buffer.pos());
      ui().screenChanged();
      const int k = INKEY(0);
      // noKeys makes a refused date or a failed valid check end the read below instead of waiting
      // again.
      if (k == 0 || state.kill) {  // nobody types: the read ends as it stands
        exit = Exit::EndRead;
        noKeys = true;
        break;
      }
      exit = exitFor(k);
      if (exit != Exit::Stay) break;
      switch (k) {
        case key::Left: buffer.left(); break;
        case key::Right: buffer.right(); break;
        case key::Home: buffer.home(); break;
        case key::End: buffer.end(); break;
        case key::Backspace: buffer.backspace(); break;
        case key::Del: buffer.del(); break;
        case key::Ins: state.insert = !state.insert; break;
        default:
          // Characters 32 to 255 go to the buffer; other keys that exitFor does not map are
          // ignored.
          if (k >= 32 && k <= 255 && !buffer.type(static_cast<unsigned char>(k), state.insert)) {
            // Typing past the end: with confirm on the field is kept.
            if (!rt().settings.confirm) exit = Exit::Next;
          }
      }
      // With confirm off, a character that puts the cursor past the last slot moves on to the next
      // field.
      if (exit == Exit::Stay && !rt().settings.confirm && buffer.pos() >= buffer.text().size() &&
          k >= 32 && k <= 255)
        exit = Exit::Next;
    }
    if (exit != Exit::Escape) {
      Value v;
      if (!buffer.value(v)) {  // a date that does not exist is not left
        if (noKeys) break;
        continue;
      }
      // The old value is kept so a failed valid check can put it back; the new one is stored first
      // because the valid block reads the field's value through its variable.
      const Value before = f.block.call();
      if (buffer.changed()) {
        const Value arg[] = {v};
        f.block.call(arg);
      }
      if (!passesValid(f)) {
        if (buffer.changed()) {
          const Value arg[] = {before};
          f.block.call(arg);
        }
        // With noKeys the read ends, the old value restored.
        if (!noKeys) continue;
      } else if (buffer.changed()) {
        updated = true;
      }
    }
    // Redrawn from the block, so it shows what was stored, not the buffer.
    show(f, EditBuffer(f.block.call(), f.picture).text(), unselected);
    if (exit == Exit::Escape || exit == Exit::EndRead) break;
    if (exit == Exit::Next) {
      // Next after the last field ends the read; Previous on the first field stays there.
      if (current + 1 >= fields.size()) break;
      ++current;
    } else if (exit == Exit::Previous && current > 0) {
      --current;
    }
  }
  ui().screenChanged();
  return Value::logical(updated);
}

// Only a logical argument changes the setting.
Value READKILL(const Value& kill) {
  ReadState& state = readState();
  const bool previous = state.kill;
  if (kill.isLogical()) state.kill = kill.asLogical();
  return Value::logical(previous);
}

Value WSETCURSOR(const Value& shown) {
  Screen& screen = ui().screen();
  const bool previous = screen.cursorShown;
  // A non-zero number or true shows the caret; any other kind only asks.
  if (shown.isNumber() || shown.isLogical()) {
    screen.cursorShown = shown.isNumber() ? shown.asDouble() != 0 : shown.asLogical();
    ui().screenChanged();
  }
  return Value::integer(previous ? 1 : 0);
}

// A GETLIST that exists but is not an array is replaced by an empty one.
Value getList() {
  const Value* list = rt().findPublic("GETLIST");
  if (list && list->isArray()) return *list;
  Value fresh = Value::array();
  rt().setPublic("GETLIST", fresh);
  return fresh;
}

// The value is appended even when fieldOf rejects it; only fields it accepts are drawn.
void addToGetList(const Value& field) {
  getList().asArray().push_back(field);
  Field f;
  if (!fieldOf(field, f)) return;
  show(f, EditBuffer(f.block.call(), f.picture).text(), consoleColour(ColourSlot::Unselected));
  ui().screenChanged();
}

}  // namespace talvor
