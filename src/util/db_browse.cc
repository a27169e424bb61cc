#include "util/db_browse.h"

#include <array>
#include <utility>

#include "gui/console.h"
#include "gui/entry_field.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/arith.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "util/browse_navigation.h"
#include "util/prompts.h"
#include "util/record_editor.h"
#include "util/record_helpers.h"
#include "util/table_browser.h"

namespace talvor {

namespace {

Value num(int n) { return Value::integer(n); }

// The movement table, searched in this order.
using Message = void (Browse::*)();
constexpr std::array<std::pair<int, Message>, 14> kMovements{{
    {key::Down, &Browse::down},
    {key::Up, &Browse::up},
    {key::PgDn, &Browse::pageDown},
    {key::PgUp, &Browse::pageUp},
    {key::CtrlPgUp, &Browse::goTop},
    {key::CtrlPgDn, &Browse::goBottom},
    {key::Right, &Browse::right},
    {key::Left, &Browse::left},
    {key::Home, &Browse::home},
    {key::End, &Browse::end},
    {key::CtrlLeft, &Browse::panLeft},
    {key::CtrlRight, &Browse::panRight},
    {key::CtrlHome, &Browse::panHome},
    {key::CtrlEnd, &Browse::panEnd},
}};

// The keys that move between records: refused while the scope holds none.
bool movesRecords(int k) {
  return k == key::Up || k == key::PgUp || k == key::CtrlPgUp || k == key::Down || k == key::PgDn ||
         k == key::CtrlPgDn;
}

void stabilizeFully(Browse& b) {
  while (!b.stabilize()) {
  }
}

// The browse's state between passes of the key loop.
class BrowseLoop {
 public:
  explicit BrowseLoop(const DbBrowseArgs& args)
      : a_(args),
        inScope_(args.inScope ? args.inScope : [] { return true; }),
        displayOnce_(args.displayOnce.value_or(false)),
        browse_(makeBrowse()) {}

  void run() {
    while (!done_ && inScope_()) {
      stabilizeFully(browse_);
      if (a_.afterStable) a_.afterStable();
      if (displayOnce_) break;
      if (readKey_) {
        if (!readNextKey()) break;
      } else {
        readKey_ = true;
      }
      const bool handledBefore = a_.before && a_.before(key_, a_.scope, browse_);
      if (!handledBefore) move();
      if (browse_.stable() && !handledBefore) act();
    }
  }

 private:
  Browse makeBrowse() {
    const bool frame = a_.frame.value_or(true);
    if (frame)
      DISPBOX(num(a_.top), num(a_.left), num(a_.bottom), num(a_.right),
              Value::text(std::string(8, '\xDB') + " "));
    Browse b = frame ? TBROWSEDB(a_.top + 1, a_.left + 1, a_.bottom - 1, a_.right - 1)
                     : TBROWSEDB(a_.top, a_.left, a_.bottom, a_.right);
    if (displayOnce_) b.autoLite = false;
    b.headSep = "\xCD\xD1\xCD";
    b.colSep = " \xB3 ";
    for (const BrowseColumn& c : a_.columns) b.addColumn(c);
    b.goTopBlock = a_.goTop;
    b.goBottomBlock = a_.goBottom;
    if (a_.skip) {
      b.skipBlock = a_.skip;
    } else {
      b.skipBlock = [inScope = inScope_](int n) {
        return static_cast<int>(MOVEPOINTER(num(n), inScope).asDouble());
      };
    }
    // A record outside the scope is no record to show.
    b.atEnd = [inScope = inScope_] { return isTrue(EOF_()) || !inScope(); };
    return b;
  }

  // The next key, or the timeout key when a limited wait elapses. False when
  // an unlimited wait can never end (the input is closed): the browse ends.
  bool readNextKey() {
    const double seconds = a_.waitSeconds.value_or(0.0);
    key_ = INKEY(seconds);
    if (key_ != 0) return true;
    if (seconds != 0) {
      key_ = a_.timeoutKey;
      return true;
    }
    return !noKeyCanCome();
  }

  bool scopeHasRecords() { return !isTrue(NORECORDS(a_.scope)); }

  void move() {
    for (const auto& [k, message] : kMovements) {
      if (k != key_) continue;
      if (movesRecords(key_) && !scopeHasRecords()) return;
      (browse_.*message)();
      return;
    }
  }

  void act() {
    if (a_.after && a_.after(key_, a_.scope, browse_)) return;
    if (key_ == key::Esc) {
      done_ = true;
      return;
    }
    const Value* swapKey = rt().findPublic("_SWAPKEY");
    if (swapKey && swapKey->isNumber() && swapKey->asDouble() == key_) return;
    switch (key_) {
      case key::Enter:
        if (scopeHasRecords()) editCell();
        return;
      case key::Del: deleteRecord(); return;
      case key::Ins: addRecord(); return;
      default: break;
    }
    // Only a cell that can be edited takes the key: otherwise the Enter and
    // the character pushed would come back for ever.
    if (key::isLetterDigitOrMinus(key_) && scopeHasRecords() && editBlock().isBlock()) {
      const char keys[] = {static_cast<char>(key::Enter), static_cast<char>(key_)};
      ___KEYBOARD(std::string_view(keys, 2));
    }
  }

  // Edits the current cell in an entry field at the cursor, under the record
  // lock, then moves to the next column (the first after the last).
  void editCell() {
    const Value block = editBlock();
    if (block.isBlock()) READIT(Value::logical(true), GETNEW(ROW(), COL(), block, editPicture()));
    moveToNextCell(browse_);
  }

  // The current column's edit rule: its cargo {picture, block}, or its own
  // block with the cargo as picture. NIL when there is no column.
  Value editBlock() {
    if (browse_.columnCount() == 0) return Value();
    const BrowseColumn& column = browse_.column(browse_.colPos());
    return column.cargo.isArray() ? argumentAt(column.cargo.asArray(), 1) : column.block;
  }
  Value editPicture() {
    const BrowseColumn& column = browse_.column(browse_.colPos());
    const Value& picture = column.cargo.isArray() ? argumentAt(column.cargo.asArray(), 0) : column.cargo;
    return picture.isText() ? picture : Value();
  }

  void deleteRecord() {
    if (YN({Value::text("Delete Item?")}).asDouble() != 1 || !isTrue(RECLOCK(num(2)))) return;
    DBDELETE();
    DBUNLOCK();
    if (isEmptyScope(a_.scope)) {
      DBSKIP(num(-1));
      if (isTrue(BOF())) DBGOTOP();
    } else {
      DBSEEK(a_.scope);
    }
    browse_.refreshAll();
    FORCESTBL(browse_);
  }

  // Appends a record (in the scope when there is one) and edits its first
  // column at once, as if Enter had been pressed.
  void addRecord() {
    // When the append is refused there is no new record to edit: the current
    // one is left as it is.
    if (!isTrue(ADDREC(num(2)))) return;
    const bool scoped = !isEmptyScope(a_.scope);
    if (scoped) putFieldNamed(a_.keyField, a_.scope);
    if (scoped && exactlyEqual(fieldNamed(a_.keyField), a_.scope)) {
      browse_.goBottom();
      stabilizeFully(browse_);
    } else {
      FORCESTBL(browse_);
    }
    browse_.panHome();
    STABLE(browse_);
    key_ = key::Enter;
    readKey_ = false;
  }

  const DbBrowseArgs& a_;
  std::function<bool()> inScope_;
  bool displayOnce_;
  Browse browse_;
  bool done_ = false;
  bool readKey_ = true;
  int key_ = 0;
};

}  // namespace

void moveToNextCell(Browse& browse) {
  FORCESTBL(browse);
  if (browse.colPos() < browse.columnCount())
    browse.right();
  else
    browse.panHome();
}

Value FIELDBLOCK(const std::string& name) {
  return Value::block([name](std::span<const Value> args) {
    if (!args.empty()) putFieldNamed(name, args[0]);
    return fieldNamed(name);
  });
}

void DB_BROWSE(const DbBrowseArgs& args) {
  const bool restore = args.restore.value_or(true);
  const Value saved = SAVESCREEN(num(args.top), num(args.left), num(args.bottom), num(args.right));
  BrowseLoop(args).run();
  if (restore) RESTSCREEN(num(args.top), num(args.left), num(args.bottom), num(args.right), saved);
}

}  // namespace talvor
