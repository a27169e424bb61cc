#include "util/lookup.h"

#include <string>
#include <utility>
#include <vector>

#include "gui/console.h"
#include "gui/entry_field.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/arith.h"
#include "services/functions.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "util/browse_navigation.h"
#include "util/db_browse.h"
#include "util/help_context.h"
#include "util/small_utilities.h"
#include "util/statdspw.h"
#include "util/table_opener.h"

namespace talvor {

namespace {

Value num(int n) { return Value::integer(n); }

constexpr int kHelpContext = 9003;
constexpr std::size_t kAllArguments = 15;  // LOOKUP's arguments after the entry

// What the lookup browse's key handler works on: the caller's entry, the
// field whose value replaces it, where the entry stands on the screen and the
// add action.
struct LookupContext {
  Value* entry = nullptr;
  std::string firstField;
  int row = 0;
  int col = 0;
  Value add;
  bool addAllowed = true;
};

// The lookups in progress, innermost last: an add action may run a lookup of
// its own, which must not take the outer one's context.
struct ActiveLookups {
  std::vector<LookupContext*> stack;
};

ActiveLookups& activeLookups() { return rt().component<ActiveLookups>(); }

class ActiveLookup {
 public:
  explicit ActiveLookup(LookupContext& context) { activeLookups().stack.push_back(&context); }
  ~ActiveLookup() { activeLookups().stack.pop_back(); }
  ActiveLookup(const ActiveLookup&) = delete;
  ActiveLookup& operator=(const ActiveLookup&) = delete;
};

std::string trimmedText(const Value& v) { return v.isText() ? ALLTRIM(v).asText() : std::string(); }

// The width the entry takes on the screen, ending at the cursor.
int entryWidth(const Value& entry) {
  switch (entry.kind()) {
    case Kind::Text: return static_cast<int>(entry.asText().size());
    case Kind::Number: return static_cast<int>(STR(entry).asText().size());
    case Kind::Date: return 8;
    default: return 0;
  }
}

// Scans the table from the top for the first record whose field equals `sought` exactly.
bool locate(const std::string& field, const Value& sought) {
  return locateFirst([&field, &sought] { return exactlyEqual(fieldNamed(field), sought); });
}

// Looks the entry up in the current (lookup) table: by the index when there
// is one, else by a scan. When it is not found, a second search with the
// trimmed entry places the browse near what was typed (FOUND() tells whether
// it did).
bool findEntry(const Value& entry, bool withIndex, const std::string& firstField) {
  const Value trimmed = entry.isText() ? TRIM(entry) : entry;
  if (withIndex) {
    if (isTrue(DBSEEK(entry))) return true;
    DBSEEK(trimmed);
    return false;
  }
  if (locate(firstField, entry)) return true;
  locate(firstField, trimmed);
  return false;
}

// The index argument: an order number as text makes that order controlling;
// anything else is the one index file to attach. Gives whether there is an index.
bool chooseIndex(const Value& index) {
  const std::string text = index.isText() ? index.asText() : index.isNumber() ? STR(index).asText() : "";
  const double order = index.isNumber() ? index.asDouble() : VAL(Value::text(text)).asDouble();
  if (order != 0) {
    ORDSETFOCUS(Value::real(order));
  } else {
    ORDLISTCLEAR();
    ORDLISTADD(Value::text(text));
  }
  return !trimmedText(Value::text(text)).empty();
}

BrowseColumn columnOf(const Value& field, const Value& heading) {
  return BrowseColumn{heading.isText() ? heading.asText() : std::string(), FIELDBLOCK(trimmedText(field)),
                      Value::text("@!"), 0};
}

bool given(const Value& v) { return !isTrue(EMPTY(v)); }

// Browses the lookup table from the current record (the top when the last
// search found nothing) until a record is taken or the user leaves.
void browseTable(const ValueArray& args, std::size_t count, bool addAllowed) {
  std::vector<BrowseColumn> columns{columnOf(argumentAt(args, 1), argumentAt(args, 2))};
  if (count >= 11 && given(argumentAt(args, 8)) && given(argumentAt(args, 9)))
    columns.push_back(columnOf(argumentAt(args, 8), argumentAt(args, 9)));
  if (count >= 13 && given(argumentAt(args, 10)) && given(argumentAt(args, 11)))
    columns.push_back(columnOf(argumentAt(args, 10), argumentAt(args, 11)));
  STATDSPW(Value::text(addAllowed ? " <Esc>-Exit without Validation; <Ins>-Add ; <Enter> to Accept OR Cursor Keys "
                                  : " <Esc> - Exit without Validation; <Enter> to Accept OR Cursor Keys "));
  if (!isTrue(FOUND())) DBGOTOP();
  const Value caret = WSETCURSOR(num(0));
  DbBrowseArgs b;
  b.top = static_cast<int>(numberOr(argumentAt(args, 3), 0));
  b.left = static_cast<int>(numberOr(argumentAt(args, 4), 0));
  b.bottom = static_cast<int>(numberOr(argumentAt(args, 5), 0));
  b.right = static_cast<int>(numberOr(argumentAt(args, 6), 0));
  b.columns = std::move(columns);
  b.goTop = [] { GOTOTOP(); };
  b.goBottom = [] { GOTOBOTT(); };
  b.inScope = [] { return true; };
  b.before = LOOKUPFN;
  DB_BROWSE(b);
  WSETCURSOR(caret);
}

// All sixteen arguments: the missing ones as NIL.
ValueArray allArguments(ValueArray args) {
  if (args.size() < kAllArguments) args.resize(kAllArguments);
  return args;
}

}  // namespace

Value LOOKUP(Value& entry, const ValueArray& args) {
  const std::size_t count = 1 + args.size();
  const Value& help = argumentAt(args, 14);
  HelpContext helpContext(!help.isLogical() || help.asLogical(), kHelpContext);

  LookupContext context;
  context.entry = &entry;
  context.firstField = trimmedText(argumentAt(args, 1));
  context.row = static_cast<int>(ROW().asDouble());
  if (count >= 15) {
    context.add = argumentAt(args, 13);
  } else {
    context.addAllowed = false;
  }
  const bool open = count >= 14 && isTrue(argumentAt(args, 12));
  ActiveLookup active(context);

  const int callerArea = currentAreaNumber();
  context.col = static_cast<int>(COL().asDouble()) - entryWidth(entry);

  const Value& table = argumentAt(args, 0);
  if (open) {
    DBSELECTAREA(table);
  } else if (!isTrue(OPNALIAS(table, Value::logical(false), Value::logical(true)))) {
    STATDSPW(Value::text(" Entry Not Validated. Database Unavailable. "), num(1));
    selectArea(callerArea);
    return Value::logical(true);
  }

  const bool withIndex = chooseIndex(argumentAt(args, 7));
  if (findEntry(entry, withIndex, context.firstField)) {
    if (!open) DBCLOSEAREA();
    selectArea(callerArea);
    return Value::logical(true);
  }

  const Value top = argumentAt(args, 3), left = argumentAt(args, 4);
  const Value bottom = argumentAt(args, 5), right = argumentAt(args, 6);
  const Value savedRect = SAVESCREEN(top, left, bottom, right);
  const Value savedRow = SAVESCREEN(num(23), num(1), num(23), num(78));
  browseTable(args, count, context.addAllowed);
  if (LASTKEY() == key::Esc) {
    // The caller's read must not see Esc as the last key.
    ___KEYBOARD(std::string(1, static_cast<char>(key::Backspace)));
    INKEY(0);
  }
  selectArea(callerArea);
  RESTSCREEN(num(23), num(1), num(23), num(78), savedRow);
  RESTSCREEN(top, left, bottom, right, savedRect);
  return Value::logical(true);
}

bool LOOKUPFN(int key, const Value&, Browse& browse) {
  ActiveLookups& lookups = activeLookups();
  if (lookups.stack.empty()) return false;
  LookupContext& context = *lookups.stack.back();
  if (key == key::F1) return false;
  if (key == key::Enter) {
    *context.entry = fieldNamed(context.firstField);
    const Value colours = SETCOLOR();
    MAKECOLOR(colours, Value::text("R"));
    SAY(num(context.row), num(context.col), *context.entry);
    SETCOLOR(colours);
    ___KEYBOARD(std::string(1, static_cast<char>(key::Esc)));
    return true;
  }
  if (key >= 48 && key <= 122) {
    // A lookup without an index has no order to seek in: the key is taken
    // and the browse stays where it is, rather than a seek raising an error.
    if (numberOr(INDEXORD(), 0) != 0) {
      const int upper = key >= 97 ? key - 32 : key;
      const bool softSeek = rt().settings.softSeek;
      rt().settings.softSeek = true;
      DBSEEK(CHR(num(upper)));
      rt().settings.softSeek = softSeek;
    }
    browse.refreshAll();
    return true;
  }
  if (key == key::Ins) {
    if (context.add.isBlock()) context.add.call();
    return true;
  }
  return key == key::Del;
}

Value LOOKUPB(Value& entry, const ValueArray& args) {
  if (!isTrue(EMPTY(entry)) || LASTKEY() == key::Enter) return LOOKUP(entry, allArguments(args));
  return Value::logical(true);
}

Value LOOKUP1(Value& entry, const ValueArray& args) {
  const int last = LASTKEY();
  if (last == key::Up || last == key::Down || last == key::PgUp || last == key::PgDn) return Value::logical(true);
  return LOOKUP(entry, allArguments(args));
}

}  // namespace talvor
