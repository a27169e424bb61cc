/*
 * Implements the script-level database functions on top of the area registry: selecting areas by
 * number, letter or alias, opening and closing tables, moving, reading and writing fields,
 * locating, locking and committing. Each function works on the current area or on a number it
 * resolves, reports problems through raise with a subsystem name and an error number, and most
 * return an empty Value. Functions that need an open table go through requireTable. Query
 * functions such as BOF, RECNO or FCOUNT instead answer a neutral value when no table is open.
 * netErr is cleared at the start of an open or an append and set when that step fails.
 */
#include "rdd/db_commands.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "rdd/area_registry.h"
#include "rdd/dbf_area.h"
#include "rdd/drivers.h"
#include "rdd/file_names.h"
#include "rdd/procedure_helpers.h"
#include "services/runtime.h"
#include "services/text.h"

namespace talvor {

namespace {

constexpr char kSubsystem[] = "DBCMD";

// A one-letter alias other than "L" and the letters after "M" is reserved.
bool reservedLetter(const std::string& alias) {
  if (alias.size() != 1) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(alias[0])));
  return !(c == 'L' || c > 'M');
}

// Truncates toward zero (2.9 gives 2, -1.5 gives -1); anything that is not a number gives the
// fallback.
int64_t wholeOr(const Value& v, int64_t fallback) { return v.isNumber() ? static_cast<int64_t>(v.asDouble()) : fallback; }

// Frees area n after its close. A close that stopped on a failed write keeps its
// alias bound; the freed area must not keep the name from the next open.
void releaseClosed(AreaRegistry& r, int n) {
  // The alias is unbound only while it still maps to n, so a different area that holds the same
  // name keeps it.
  if (WorkArea* a = r.area(n); a && !a->alias().empty() && r.areaOfAlias(a->alias()) == n) r.unbindAlias(a->alias());
  r.release(n);
}

}  // namespace

WorkArea* requireTable(const char* function) {
  if (WorkArea* a = currentArea()) return a;
  // When the error handler returns, callers get null and skip their operation.
  RuntimeError e = makeError(kSubsystem, gen::NoTable, 2001, function);
  e.canDefault = true;
  raise(e);
  return nullptr;
}

Value DBSELECTAREA(const Value& area) {
  AreaRegistry& r = areas();
  int64_t n = 0;
  if (area.isText()) {
    const std::string& t = area.asText();
    // Text that starts with a digit is read from its leading digits, stopping at the first
    // non-digit or once n reaches 100000: "12ab" selects 12.
    if (!t.empty() && t[0] >= '0' && t[0] <= '9') {
      for (std::size_t i = 0; i < t.size() && t[i] >= '0' && t[i] <= '9' && n < 100000; ++i) n = n * 10 + (t[i] - '0');
    } else if (t.size() == 1 && std::toupper(static_cast<unsigned char>(t[0])) >= 'A' &&
               std::toupper(static_cast<unsigned char>(t[0])) <= 'K') {
      // Letters A to K, in either case, map to areas 1 to 11.
      n = std::toupper(static_cast<unsigned char>(t[0])) - 'A' + 1;
    } else if (t.size() == 1 && std::toupper(static_cast<unsigned char>(t[0])) == 'M') {
      // "M" leaves n at 0, which below selects the lowest free area.
      n = 0;
    } else {
      // Any other text is an alias. An unknown alias raises a retryable error and is looked up
      // again for as long as the handler answers Retry; any other answer leaves the selection
      // unchanged.
      for (;;) {
        const int found = r.areaOfAlias(t);
        if (found) {
          r.select(found);
          return Value();
        }
        RuntimeError e = makeError("BASE", gen::NoAlias, 1002, t);
        e.canRetry = true;
        if (raise(e).action != Answer::Retry) return Value();
      }
    }
  } else if (area.isNumber()) {
    n = static_cast<int64_t>(area.asDouble());
  }
  // Numbers outside 1..kMaxArea select the lowest free area instead. This includes the 0 left by
  // "M" and by an argument that is neither text nor a number.
  r.select(n < 1 || n > AreaRegistry::kMaxArea ? r.nextFree() : static_cast<int>(n));
  return Value();
}

Value SELECT(const Value& alias) {
  AreaRegistry& r = areas();
  // With no argument the result is the current area number.
  if (alias.isNil()) return Value::integer(r.current());
  if (!alias.isText()) return Value::integer(0);
  const std::string& t = alias.asText();
  // A single letter from A to K gives its fixed number even when no alias matches it; other names
  // go to the alias lookup, which gives 0 when the name is unbound.
  if (t.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    if (c >= 'A' && c <= 'K') return Value::integer(c - 'A' + 1);
  }
  return Value::integer(r.areaOfAlias(t));
}

Value ALIAS(const Value& n) {
  AreaRegistry& r = areas();
  // A number of 0, or an argument that is not a number, means the current area; an empty area
  // gives empty text.
  const int64_t number = wholeOr(n, 0);
  WorkArea* a = r.area(number == 0 ? r.current() : static_cast<int>(number));
  return Value::text(a ? a->alias() : std::string());
}

Value USED() { return Value::logical(currentArea() != nullptr); }

Value DBUSEAREA(const Value& newArea, const Value& driver, const Value& name, const Value& alias,
                const Value& shared, const Value& readOnly, const Value& codePage) {
  AreaRegistry& r = areas();
  rt().netErr = false;
  // Without a new area the current table is closed first, so the open reuses the current area
  // number.
  if (!isTrue(newArea) && currentArea()) DBCLOSEAREA();
  // The driver name is upper-cased and cut to 32 characters; an absent or empty name falls back to
  // the registry default.
  std::string driverName = driver.isText() && !driver.asText().empty() ? upperAscii(driver.asText()).substr(0, 32)
                                                                        : r.defaultDriver;
  if (!name.isText() || name.asText().empty()) {
    raise(makeError(kSubsystem, gen::ArgumentError, 1005, "DBUSEAREA"));
    return Value();
  }
  std::string file = name.asText().substr(0, 255);
  std::string aliasText = alias.isText() && !alias.asText().empty() ? alias.asText().substr(0, 32)
                                                                     : baseName(file).substr(0, 32);
  const std::string normalized = AreaRegistry::normalizeAlias(aliasText);
  // The alias is checked before any new area is selected, so a bad or duplicate name leaves the
  // selection unchanged.
  if (!normalized.empty() && normalized[0] >= '0' && normalized[0] <= '9') {
    raise(makeError(kSubsystem, gen::BadAlias, 1010, aliasText));
    return Value();
  }
  if (reservedLetter(normalized) || r.areaOfAlias(normalized)) {
    raise(makeError(kSubsystem, gen::DupAlias, 1011, aliasText));
    return Value();
  }
  if (isTrue(newArea)) r.select(r.nextFree());
  std::unique_ptr<WorkArea> made = makeWorkArea(driverName);
  if (!made) {
    raise(makeError(kSubsystem, gen::ArgumentError, 1015, "DBUSEAREA"));
    return Value();
  }
  // The area is installed before it is opened because openTable binds the alias to areaNumber(),
  // which install sets.
  WorkArea* a = r.install(r.current(), std::move(made));
  // ".dbf" is appended only when the name has no extension.
  if (!hasExtension(file)) file += ".dbf";
  OpenRequest request;
  request.fileName = file;
  request.alias = normalized;
  // Without a logical argument, the table is shared unless the exclusive setting is on.
  request.shared = shared.isLogical() ? shared.asLogical() : !rt().settings.exclusive;
  request.readOnly = readOnly.isLogical() && readOnly.asLogical();
  request.codePage = codePage.isText() ? codePage.asText() : std::string();
  // On failure netErr is set and the half-opened area is closed and released, so its number
  // becomes free again.
  if (!a->openTable(request)) {
    rt().netErr = true;
    a->closeTable();
    releaseClosed(r, r.current());
  }
  return Value();
}

Value DBCLOSEAREA() {
  AreaRegistry& r = areas();
  if (WorkArea* a = r.currentArea()) {
    a->closeTable();
    releaseClosed(r, r.current());
  }
  return Value();
}

Value DBCLOSEALL() {
  AreaRegistry& r = areas();
  std::vector<int> numbers;
  // The numbers are copied first because releaseClosed erases entries from the registry being
  // walked.
  for (const auto& [n, a] : r.areas()) numbers.push_back(n);
  for (int n : numbers)
    if (WorkArea* a = r.area(n)) a->closeTable();
  for (int n : numbers) releaseClosed(r, n);
  // Area 1 is selected afterwards, whichever area was current before.
  r.select(1);
  return Value();
}

Value NETERR(const Value& newValue) {
  // A logical argument sets the flag, and the returned value is the flag after that change.
  if (newValue.isLogical()) rt().netErr = newValue.asLogical();
  return Value::logical(rt().netErr);
}

Value __RDDSETDEFAULT(const Value& driver) {
  AreaRegistry& r = areas();
  // Returns the default driver that was in force before this call.
  const std::string previous = r.defaultDriver;
  if (driver.isText() && !driver.asText().empty()) r.defaultDriver = upperAscii(driver.asText()).substr(0, 32);
  return Value::text(previous);
}

Value DBGOTOP() {
  if (WorkArea* a = requireTable("DBGOTOP")) a->goFirst();
  return Value();
}

Value DBGOBOTTOM() {
  if (WorkArea* a = requireTable("DBGOBOTTOM")) a->goLast();
  return Value();
}

Value DBGOTO(const Value& n) {
  if (WorkArea* a = requireTable("DBGOTO")) {
    // A NIL record number raises an argument error instead of moving.
    if (n.isNil()) {
      raise(makeError(kSubsystem, gen::ArgumentError, 1003, "DBGOTO"));
      return Value();
    }
    a->goToIdentity(n);
  }
  return Value();
}

// The form with no argument raises that same argument error.
Value DBGOTO() { return DBGOTO(Value()); }

Value DBSKIP(const Value& n) {
  // A missing or non-numeric count skips one record.
  if (WorkArea* a = requireTable("DBSKIP")) a->skipBy(wholeOr(n, 1));
  return Value();
}

Value BOF() {
  WorkArea* a = currentArea();
  // With no table open, BOF() and EOF() are both true.
  return Value::logical(a ? a->bof() : true);
}

Value EOF_() {
  WorkArea* a = currentArea();
  return Value::logical(a ? a->eof() : true);
}

Value FOUND() {
  WorkArea* a = currentArea();
  return Value::logical(a ? a->found() : false);
}

Value DELETED() {
  WorkArea* a = currentArea();
  bool d = false;
  if (a) a->readDeleted(d);
  return Value::logical(d);
}

Value RECNO() {
  WorkArea* a = currentArea();
  return Value::integer(a ? a->currentRecord() : 0, 7);
}

Value LASTREC() {
  WorkArea* a = currentArea();
  return Value::integer(a ? a->countRecords() : 0, 7);
}

Value RECCOUNT() { return LASTREC(); }

Value DBAPPEND(const Value& unlockOthers) {
  rt().netErr = false;
  if (WorkArea* a = requireTable("DBAPPEND"))
    if (!a->appendBlank(unlockOthers.isLogical() ? unlockOthers.asLogical() : true)) rt().netErr = true;
  return Value();
}

Value DBDELETE() {
  if (WorkArea* a = requireTable("DBDELETE")) a->markDeleted();
  return Value();
}

Value DBRECALL() {
  if (WorkArea* a = requireTable("DBRECALL")) a->unmarkDeleted();
  return Value();
}

Value FCOUNT() {
  WorkArea* a = currentArea();
  return Value::integer(a ? a->countFields() : 0);
}

Value FIELDGET(const Value& n) {
  WorkArea* a = currentArea();
  if (!a || !n.isNumber()) return Value();
  const int pos = static_cast<int>(n.asDouble());
  // Positions outside 1..FCOUNT() give NIL rather than raising an error.
  if (pos < 1 || pos > a->countFields()) return Value();
  Value v;
  a->readField(pos, v);
  return v;
}

Value FIELDPUT(const Value& n, const Value& v) {
  WorkArea* a = currentArea();
  if (!a || !n.isNumber()) return Value();
  const int pos = static_cast<int>(n.asDouble());
  if (pos < 1 || pos > a->countFields()) return Value();
  // Returns v whenever writeField reports true, and NIL when it reports false.
  return a->writeField(pos, v) ? v : Value();
}

Value FIELDPOS(const Value& name) {
  WorkArea* a = currentArea();
  if (!a || !name.isText()) return Value::integer(0);
  return Value::integer(a->fieldPosition(name.asText()));
}

Value FIELDNAME(const Value& n) {
  WorkArea* a = currentArea();
  if (!a || !n.isNumber()) return Value::text("");
  // A null field pointer gives empty text.
  const dbf::FieldDef* f = a->field(static_cast<int>(n.asDouble()));
  return Value::text(f ? f->name : std::string());
}

Value __DBLOCATE(const Value& forBlock, const Value& whileBlock, const Value& next, const Value& record,
                 const Value& rest) {
  WorkArea* a = currentArea();
  if (!a) {
    RuntimeError e = makeError(kSubsystem, gen::NoTable, 35, "__DBLOCATE");
    e.canDefault = true;
    raise(e);
    return Value();
  }
  // found starts false, so each way out of the function without a match leaves it false.
  a->setFound(false);
  // A WHILE argument that is not a block always holds.
  auto holds = [](const Value& b) { return !b.isBlock() || isTrue(b.call()); };
  // With a record scope only that record is tested, and it counts as found only when FOR is a
  // block that returns true.
  if (record.isNumber()) {
    a->goToIdentity(record);
    if (!a->eof()) a->setFound(holds(whileBlock) && forBlock.isBlock() && isTrue(forBlock.call()));
    return Value();
  }
  // The search starts from the top only when no WHILE, NEXT or REST is given; otherwise it starts
  // at the current record.
  if (!whileBlock.isBlock() && !next.isNumber() && !isTrue(rest)) a->goFirst();
  // -1 means no limit. NEXT 3 tests at most three records and NEXT 0 tests none. A negative count
  // is never decremented, so it is unlimited too.
  int64_t left = next.isNumber() ? static_cast<int64_t>(next.asDouble()) : -1;
  while (!a->eof() && left != 0) {
    // The search stops at the first record where WHILE fails, and the record pointer stays there.
    if (!holds(whileBlock)) break;
    if (forBlock.isBlock() && isTrue(forBlock.call())) {
      a->setFound(true);
      return Value();
    }
    if (left > 0) --left;
    a->skipBy(1);
  }
  a->setFound(false);
  return Value();
}

Value RLOCK() {
  WorkArea* a = requireTable("RLOCK");
  if (!a) return Value::logical(false);
  bool locked = false;
  // Method 1 locks the current record after releasing the area's other record locks; LOCK() below
  // does exactly the same.
  a->requestLock(1, a->currentRecord(), locked);
  return Value::logical(locked);
}

Value LOCK() {
  WorkArea* a = requireTable("LOCK");
  if (!a) return Value::logical(false);
  bool locked = false;
  a->requestLock(1, a->currentRecord(), locked);
  return Value::logical(locked);
}

Value FLOCK() {
  WorkArea* a = requireTable("FLOCK");
  if (!a) return Value::logical(false);
  bool locked = false;
  // Method 3 locks the whole file.
  a->requestLock(3, 0, locked);
  return Value::logical(locked);
}

Value DBUNLOCK() {
  // Passing 0 releases every record lock and also any file lock.
  if (WorkArea* a = requireTable("DBUNLOCK")) a->releaseLocks(0);
  return Value();
}

Value DBCOMMIT() {
  if (WorkArea* a = requireTable("DBCOMMIT")) a->flushArea();
  return Value();
}

Value DBCOMMITALL() {
  AreaRegistry& r = areas();
  // Each area is flushed in turn, and the result of each flush is not checked.
  for (const auto& [n, a] : r.areas())
    if (a) a->flushArea();
  return Value();
}

Value DBSETFILTER(const Value& block) {
  // An argument that is not a block clears the filter.
  if (WorkArea* a = requireTable("DBSETFILTER")) a->setFilter(block.isBlock() ? block : Value());
  return Value();
}

}  // namespace talvor
