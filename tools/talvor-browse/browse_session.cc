#include "browse_session.h"

#include <algorithm>

#include "browse_keys.h"
#include "gui/console.h"
#include "gui/entry_field.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "rdd/table_ops.h"
#include "services/conversions.h"
#include "services/expr/expression.h"
#include "services/functions.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "table_report.h"
#include "table_source.h"
#include "util/browse_navigation.h"
#include "util/prompts.h"
#include "util/record_editor.h"
#include "util/record_helpers.h"
#include "util/statdspw.h"

namespace talvor::browse_tool {

namespace {

// The browse rectangle (inside the screen frame) and the status rows.
constexpr int kTop = 2, kLeft = 0, kBottom = 22, kRight = 79;
constexpr int kStatusRow = 1;
constexpr int kPromptRow = 23;
// The widest column: the browse's inside, less a separator.
constexpr int kWidestColumn = kRight - kLeft - 4;
// What EDITREC lays out fits between rows 1 and 23.
constexpr int kEditedFields = 20;
constexpr int kMemoWidth = 10;

const char* kScreenMessage = "F1 Keys  F2 Record  F3 Seek  F4 Order  F5 Refresh  F7 Print  Esc Quit";
const char* kLockRefused = "Unable to lock record. Data not updated.";

Value num(int64_t n) { return Value::integer(n); }
Value text(const std::string& s) { return Value::text(s); }

// A memo shows its first line, cut to the column; it is edited with F2.
Value memoBlock(int position) {
  return Value::block([position](std::span<const Value>) {
    std::string s = textOr(FIELDGET(num(position)));
    s = s.substr(0, std::min(s.find_first_of("\r\n"), static_cast<std::size_t>(kMemoWidth)));
    return text(s);
  });
}

// The edit picture that fits a field: digits up to its width with the point
// at its decimals, Y/N for a logical; text and dates keep their own width.
Value pictureFor(char type, int length, int decimals) {
  if (type == 'N') {
    // A damaged header may give any width: the picture never asks for less than nothing.
    const auto digits = [](int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), '9'); };
    if (decimals <= 0) return text(digits(length));
    return text(digits(length - decimals - 1) + "." + digits(decimals));
  }
  if (type == 'L') return text("Y");
  return Value();
}

int shownWidth(char type, int length) {
  switch (type) {
    case 'D': return static_cast<int>(DTOC(Value::date(0)).asText().size());
    case 'L': return 1;
    case 'M': return kMemoWidth;
    default: return length;
  }
}

}  // namespace

BrowseSession::BrowseSession(std::string title) : title_(std::move(title)) {
  const Value structure = DBSTRUCT();
  for (const Value& row : structure.asArray()) {
    const ValueArray& f = row.asArray();
    const std::string name = f[0].asText();
    fields_.push_back({static_cast<int>(fields_.size()) + 1, name, f[1].asText()[0], static_cast<int>(f[2].asDouble()),
                       static_cast<int>(f[3].asDouble()), referenceFor(name, ALIAS().asText())});
  }
}

DbBrowseArgs BrowseSession::browseArgs() {
  DbBrowseArgs a;
  a.top = kTop;
  a.left = kLeft;
  a.bottom = kBottom;
  a.right = kRight;
  for (const FieldColumn& f : fields_) {
    const int width = std::min(std::max(shownWidth(f.type, f.length), static_cast<int>(f.name.size())), kWidestColumn);
    a.columns.push_back({f.name, f.type == 'M' ? memoBlock(f.position) : FIELDBLOCK(f.name),
                         pictureFor(f.type, f.length, f.decimals), width});
  }
  a.goTop = [] { GOTOTOP(); };
  a.goBottom = [] { GOTOBOTT(); };
  a.inScope = [] { return true; };
  a.skip = [](int n) { return static_cast<int>(MOVEPOINTER(num(n), [] { return true; }).asDouble()); };
  a.before = [this](int key, const Value&, Browse& browse) { return before(key, browse); };
  a.afterStable = [this] { afterStable(); };
  return a;
}

void BrowseSession::run() {
  rt().setPublic("_FOOTER", text("talvor-browse"));
  rt().setPublic("_SCRNMSG", text(kScreenMessage));
  PAINTSCR({text("Browsing " + title_ + "  (F1 shows the keys)"), Value::logical(true), num(kBottom)});
  DB_BROWSE(browseArgs());
}

bool BrowseSession::before(int key, Browse& browse) {
  switch (key) {
    case key::F1: showKeysOnScreen(); return true;
    case key::F2: editRecord(browse); return true;
    case key::F3: seek(browse); return true;
    case key::F4: nextOrder(browse); return true;
    case key::F5: refresh(browse); return true;
    case key::F7:
      printTable(title_);
      browse.refreshAll();
      return true;
    case key::Del: deleteRecord(browse); return true;
    case key::Enter: {
      if (isTrue(NORECORDS())) return false;
      const FieldColumn& column = fields_[static_cast<std::size_t>(browse.colPos() - 1)];
      if (column.type == 'M') {
        STATDSPW(text("A memo is edited with F2, with the whole record."), num(1));
        return true;
      }
      if (!column.reference) return false;  // DB_BROWSE edits the cell
      editReference(browse, column);
      return true;
    }
    default: return false;
  }
}

void BrowseSession::afterStable() {
  DBUNLOCK();  // an edit's lock, kept by READIT, is not held while the user looks
  showStatus();
}

void BrowseSession::showStatus() {
  const int order = static_cast<int>(INDEXORD().asDouble());
  const std::string count = std::to_string(static_cast<long long>(LASTREC().asDouble()));
  std::string status = " " + title_ + (isTrue(EOF_()) ? "   No record (" + count + " in the table)"
                                                      : "   Record " +
                                                            std::to_string(static_cast<long long>(RECNO().asDouble())) +
                                                            " of " + count);
  if (isTrue(DELETED())) status += " (deleted)";
  status += order > 0 ? "   Order " + std::to_string(order) + " of " + std::to_string(openOrderCount()) + ": " +
                            trimRight(textOr(INDEXKEY(num(0))))
                      : "   Natural order";
  status.resize(kRight - 1, ' ');
  // The browse leaves the cursor on the current cell, where an edit starts.
  const Value row = ROW(), col = COL();
  SAY(num(kStatusRow), num(1), text(status));
  SETPOS(row, col);
}

void BrowseSession::editRecord(Browse& browse) {
  if (isTrue(NORECORDS())) return;
  if (!isTrue(RECLOCK(num(2)))) {
    STATDSPW(text(kLockRefused), num(2));
    return;
  }
  const int count = std::min(static_cast<int>(FCOUNT().asDouble()), kEditedFields);
  EDITREC(num(1), num(2), num(1 + count + 2), num(77), RECNO(), num(count));
  browse.refreshAll();
}

// In an order: the key typed (text keys match by their beginning, landing on
// the next key when none matches); in natural order: a record number.
void BrowseSession::seek(Browse& browse) {
  const Value saved = SAVESCREEN(num(kPromptRow), num(0), num(kPromptRow), num(79));
  const Value here = RECNO();
  if (INDEXORD().asDouble() == 0) {
    const Value wanted = CNTRGET({text("Go to record:"), Value::integer(static_cast<int64_t>(here.asDouble()), 10),
                                  num(kPromptRow)});
    RESTSCREEN(num(kPromptRow), num(0), num(kPromptRow), num(79), saved);
    if (LASTKEY() == key::Esc) return;
    DBGOTO(wanted);
    if (isTrue(EOF_())) {
      DBGOTO(here);
      STATDSPW(text("There is no record " + trimRight(displayText(wanted)) + "."), num(1));
    }
    browse.refreshAll();
    return;
  }
  const std::string keyText = trimRight(textOr(INDEXKEY(num(0))));
  const Value sample = evalText(keyText);
  const Value typed = CNTRGET({text("Seek " + keyText + ":"), BLANK(sample), num(kPromptRow)});
  RESTSCREEN(num(kPromptRow), num(0), num(kPromptRow), num(79), saved);
  if (LASTKEY() == key::Esc) return;
  const Value key = typed.isText() ? text(trimRight(typed.asText())) : typed;
  DBSEEK(key, Value::logical(true));
  if (isTrue(EOF_())) {
    DBGOTO(here);
    STATDSPW(text("Not found: " + trimRight(displayText(typed))), num(1));
  }
  browse.refreshAll();
}

void BrowseSession::nextOrder(Browse& browse) {
  const int count = openOrderCount();
  if (count == 0) {
    STATDSPW(text("No index is open: the table is in its natural order."), num(1));
    return;
  }
  ORDSETFOCUS(num((static_cast<int>(INDEXORD().asDouble()) + 1) % (count + 1)));
  browse.refreshAll();
}

void BrowseSession::refresh(Browse& browse) {
  DBGOTO(RECNO());  // reads the record again, as it is on disk now
  browse.refreshAll();
}

void BrowseSession::deleteRecord(Browse& browse) {
  if (isTrue(NORECORDS())) return;
  const Value choice =
      DECBOXBUTTON(Value::array({text("&No"), text("&Yes")}), Value(), text("Delete this record?"));
  if (choice.asDouble() != 2 || !isTrue(DELREC())) return;
  DBSKIP(num(-1));
  if (isTrue(BOF())) DBGOTOP();
  browse.refreshAll();
  FORCESTBL(browse);
}

// Edits the cell where DB_BROWSE left the cursor, as DB_BROWSE would, with the
// lookup as the entry's valid condition.
void BrowseSession::editReference(Browse& browse, const FieldColumn& column) {
  const Reference reference = *column.reference;
  const int position = column.position;
  const Value block = FIELDBLOCK(column.name);
  const Value valid = Value::block(
      [reference, position](std::span<const Value>) { return Value::logical(validateReference(reference, position)); });
  READIT(Value::logical(true), GETNEW(ROW(), COL(), block, Value(), valid));
  moveToNextCell(browse);
}

}  // namespace talvor::browse_tool
