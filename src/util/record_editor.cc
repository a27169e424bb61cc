/*
 * Reads and writes record fields through gets. READIT can lock the record first, runs a modal read
 * over one field or over the pending GETLIST, and returns false after a failed lock or Esc.
 * EDITREC saves GETLIST and then makes one get per field of GETREC's values. If READIT succeeds,
 * it appends a record when needed and writes the values back with FIELDPUT. CNTRGET centres a
 * prompt and reads one value through a one-element array. PAINTSCR draws the frame screen and
 * throws away any pending gets.
 */
#include "util/record_editor.h"

#include "gui/console.h"
#include "gui/entry_field.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/functions.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "util/record_helpers.h"
#include "util/statdspw.h"

namespace talvor {

namespace {

constexpr int kEsc = 27;

Value num(int n) { return Value::integer(n); }
int intOf(const Value& v, int fallback) { return v.isNumber() ? static_cast<int>(v.asDouble()) : fallback; }

// Text gets the "@!" picture and logicals "Y"; other kinds get no picture.
const char* pictureFor(const Value& v) {
  if (v.isText()) return "@!";
  if (v.isLogical()) return "Y";
  return nullptr;
}

// The width CNTRGET centres by.
int valueWidth(const Value& v) {
  switch (v.kind()) {
    case Kind::Text: return static_cast<int>(v.asText().size());
    case Kind::Date: return 8;
    case Kind::Logical: return 1;
    case Kind::Number: return static_cast<int>(STR(v).asText().size());
    default: return 0;
  }
}

}  // namespace

Value READIT(const Value& lock, const Value& field) {
  bool result = true;
  // The lock is tried only when one is asked for; if RECLOCK(2) fails, no read happens and the
  // result is false.
  if (isTrue(lock) && !isTrue(RECLOCK(num(2)))) {
    STATDSPW(Value::text("Unable to lock record. Data not updated."), num(2));
    result = false;
  }
  if (result) {
    WSETCURSOR(num(1));
    if (field.isArray()) {
      READMODAL(Value::array({field}));
    } else {
      const Value placed = getList();
      // The pending list is read only when it has gets, and it is cleared afterwards so the same
      // gets are not read again.
      if (!placed.asArray().empty()) {
        READMODAL(placed);
        rt().setPublic("GETLIST", Value::array());
      }
    }
    WSETCURSOR(num(0));
    // Leaving with Esc gives false even though the read ran.
    if (LASTKEY() == kEsc) result = false;
  }
  return Value::logical(result);
}

Value EDITREC(const Value& top, const Value& left, const Value& bottom, const Value& right,
              const Value& record, const Value& countValue) {
  // Without a numeric count, every field of the table (FCOUNT) is edited.
  const int count = countValue.isNumber() ? intOf(countValue, 0) : intOf(FCOUNT(), 0);
  const Value savedList = getList();
  // The caller's gets are put aside so that READIT reads only this editor's fields; they are
  // restored once editing ends.
  rt().setPublic("GETLIST", Value::array());
  const Value savedRect = SAVESCREEN(top, left, bottom, right);
  const Value savedRows = SAVESCREEN(num(22), num(1), num(23), num(78));
  DISPBOX(top, left, bottom, right, Value::text(std::string(8, '\xDB') + " "));

  const Value values = GETREC(record, num(count));
  const int t = intOf(top, 0), l = intOf(left, 0);
  // The loop stops at the smaller of count and the number of values GETREC returned.
  for (int i = 1; i <= count && i <= static_cast<int>(values.asArray().size()); ++i) {
    const std::string name = TRIM(FIELDNAME(num(i))).asText();
    // Field i is on row top+1+i, so the first field is two rows below the box top; its name is
    // padded on the left to 10 and the get starts one column after the colon.
    SAY(num(t + 1 + i), num(l + 2), Value::text(PADL(Value::text(name), num(10)).asText() + ":"));
    const Value& v = values.asArray()[i - 1];
    const char* picture = pictureFor(v);
    addToGetList(GETNEW(ROW(), num(intOf(COL(), 0) + 1), elementBlock(values, i - 1),
                        picture ? Value::text(picture) : Value()));
  }
  STATDSPW(Value::text("Enter Details. <Pg Dn> To Accept."));

  bool result = false;
  if (isTrue(READIT())) {
    result = true;
    // A record number of 0 means a new record: when ADDREC(2) fails, nothing is written. A record
    // number that is not a number gives -1 here, so no record is added.
    if (intOf(record, -1) == 0 && !isTrue(ADDREC(num(2)))) result = false;
    if (result)
      for (std::size_t i = 0; i < values.asArray().size(); ++i)
        FIELDPUT(num(static_cast<int>(i) + 1), values.asArray()[i]);
  }
  rt().setPublic("GETLIST", savedList);
  RESTSCREEN(top, left, bottom, right, savedRect);
  RESTSCREEN(num(22), num(1), num(23), num(78), savedRows);
  return Value::logical(result);
}

Value CNTRGET(const ValueArray& args) {
  // The get is bound to element 0 of this holder, and that element is what CNTRGET returns after
  // the read.
  const Value holder = Value::array({argumentAt(args, 1)});
  // With fewer than three arguments no get is added, and READIT reads whatever is already pending.
  if (args.size() >= 3) {
    const std::string prompt = argumentAt(args, 0).isText() ? argumentAt(args, 0).asText() : std::string();
    const int width = valueWidth(argumentAt(args, 1));
    // The prompt and value are centred together: a 20-character prompt and a 10-wide value start
    // at column 25.
    SAY(argumentAt(args, 2), num((80 - static_cast<int>(prompt.size()) - width) / 2), Value::text(prompt));
    const Value picture = args.size() >= 4 ? argumentAt(args, 3) : Value();
    const Value valid = args.size() >= 5 && argumentAt(args, 4).isText() ? validBlock(argumentAt(args, 4).asText()) : Value();
    addToGetList(GETNEW(ROW(), num(intOf(COL(), 0) + 1), elementBlock(holder, 0), picture, valid));
  }
  READIT();
  return holder.asArray()[0];
}

void PAINTSCR(const ValueArray& args) {
  const bool clearMiddle = args.size() >= 2 && isTrue(argumentAt(args, 1));
  const int bottom = args.size() >= 3 ? intOf(argumentAt(args, 2), 22) : 22;
  const std::string rightText = args.size() >= 4 && argumentAt(args, 3).isText() ? argumentAt(args, 3).asText() : "";
  // The footer is shown unless a fifth argument is passed and is false.
  const bool showFooter = args.size() < 5 || isTrue(argumentAt(args, 4));
  ui().screenChanged();  // the whole window is repainted
  // Pending gets are killed and GETLIST emptied, so no get from an earlier screen is read on the
  // new one.
  READKILL(Value::logical(true));
  rt().setPublic("GETLIST", Value::array());

  const std::string frame(8, '\xB2');
  DISPBOX(num(0), num(0), num(24), num(79), Value::text(frame + "\xB0"));
  // The inner box covers rows 2 to bottom; its fill depends on clearMiddle.
  DISPBOX(num(2), num(0), num(bottom), num(79), Value::text(frame + (clearMiddle ? " " : "\xB0")));
  SAY(num(24), num(77), Value::text("\xE3"));
  if (!rightText.empty()) SAY(num(0), num(70), Value::text(rightText));
  const std::string footer = publicText("_FOOTER");
  if (showFooter && !footer.empty()) SAY(num(0), num(1), Value::text(" " + footer + " "));
  STATDSPW(argumentAt(args, 0), num(0));
  const std::string message = publicText("_SCRNMSG");
  // The message is centred by its trimmed length: 20 characters start at column 30.
  if (!message.empty())
    SAY(num(24), num((80 - static_cast<int>(TRIM(Value::text(message)).asText().size())) / 2),
        Value::text(message));
}

Value BLANK(const Value& v) {
  // A text keeps its length as spaces, numbers become 0 and dates become date 0; logicals and all
  // other kinds come back unchanged.
  switch (v.kind()) {
    case Kind::Text: return Value::text(std::string(v.asText().size(), ' '));
    case Kind::Number: return num(0);
    case Kind::Date: return Value::date(0);
    default: return v;
  }
}

Value FILL_OUT(const Value& text, const Value& width) {
  std::string s = text.isText() ? text.asText() : std::string();
  const int w = intOf(width, 79);
  // A shorter text is padded with spaces up to width, 79 by default; a longer one is not cut.
  if (static_cast<int>(s.size()) < w) s.resize(static_cast<std::size_t>(w), ' ');
  return Value::text(s);
}

}  // namespace talvor
