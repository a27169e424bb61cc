#include "util/semaphores.h"

#include <string>

#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "rdd/table_ops.h"
#include "services/arith.h"
#include "services/conversions.h"
#include "services/expr/expression.h"
#include "services/runtime.h"
#include "util/record_helpers.h"
#include "util/statdspw.h"
#include "util/table_opener.h"

namespace talvor {

namespace {

constexpr char kSemaphores[] = "semaphor";

// Opens the semaphore table, seeks the code and, when the row's trimmed CODE
// equals the code exactly, calls `onRow` on it; then closes the table.
template <class OnRow>
Value withSemaphoreRow(const Value& codeArg, OnRow onRow) {
  const int remembered = currentAreaNumber();
  Value result = Value::logical(false);
  const std::string code = textOr(codeArg);
  if (!isTrue(OPNALIAS(Value::text(kSemaphores), Value::logical(false), Value::logical(true)))) {
    STATDSPW(Value::text("Unable to get SEMAPHORE - database unavailable."), Value::real(0.5, 1, 1));
  } else {
    DBSEEK(Value::text(trimRight(code)));
    if (isTrue(FOUND()) && trimRight(textOr(fieldNamed("CODE"))) == code) result = onRow();
    DBCLOSEAREA();
  }
  selectArea(remembered);
  return result;
}

// Stores every field of area `from` into the same-named field of area `to`;
// the current area afterwards is `to`.
void copyFieldsByName(int from, int to) {
  selectArea(from);
  const int fields = static_cast<int>(FCOUNT().asDouble());
  for (int i = 1; i <= fields; ++i) {
    selectArea(from);
    const Value name = FIELDNAME(Value::integer(i));
    const Value value = FIELDGET(Value::integer(i));
    selectArea(to);
    putFieldNamed(name.asText(), value);
  }
  selectArea(to);
}

// Selects the table open under the alias; for an alias bound to no table the
// selection raises "Alias does not exist" and the result is false.
bool selectOpenTable(const Value& alias) {
  if (const int area = openAreaOf(textOr(alias))) {
    selectArea(area);
    return true;
  }
  DBSELECTAREA(alias);
  return openAreaOf(textOr(alias)) != 0;
}

// The non-exact comparison of a key with the sought value (a text matches when
// it begins with the value). Values of different kinds raise the comparison's
// error and do not match.
bool keyMatches(const Value& keyValue, const Value& sought) {
  const int order = compareValues(keyValue, sought, false);
  return keyValue.kind() == sought.kind() && order == 0;
}

bool openOrWarn(const Value& alias, bool exclusive, const char* role) {
  if (isTrue(OPNALIAS(alias, Value::logical(exclusive), Value::logical(true)))) return true;
  MSGALERT(std::string(role) + " Database - " + textOr(alias) + " - Unable to be Opened.");
  return false;
}

}  // namespace

Value GETSEM(const Value& code) {
  ProcScope scope("GETSEM", 1);
  return withSemaphoreRow(code, [] { return fieldNamed("SETTING"); });
}

Value SETSEM(const Value& code, const Value& value) {
  ProcScope scope("SETSEM", 1);
  return withSemaphoreRow(code, [&value] {
    if (!isTrue(RECLOCK(Value::integer(2)))) return Value::logical(false);
    const Value previous = fieldNamed("SETTING");
    putFieldNamed("SETTING", value);
    DBUNLOCK();
    return previous;
  });
}

Value IMPDATA(const Value& source, const Value& working, const Value& order, const Value& key,
              const Value& sourceOpen) {
  ProcScope scope("IMPDATA", 1);
  const int remembered = currentAreaNumber();
  const bool wasOpen = isTrue(sourceOpen);
  if (!openOrWarn(working, true, "Destination")) return Value::logical(false);
  const int workingArea = currentAreaNumber();
  __DBZAP();
  if (wasOpen ? !selectOpenTable(source) : !openOrWarn(source, false, "Source")) return Value::logical(false);
  const int sourceArea = currentAreaNumber();

  ORDSETFOCUS(order);
  const CompileResult keyExpr = compileExpression(INDEXKEY(Value::integer(0)).asText());
  DBSEEK(key);
  auto matches = [&] { return keyExpr.ok() && keyMatches(keyExpr.expr->eval(), key); };
  while (!isTrue(EOF_()) && matches()) {
    const Value masterRecord = RECNO();
    selectArea(workingArea);
    if (isTrue(ADDREC(Value::integer(2)))) {
      putFieldNamed("RECNO", masterRecord);
      copyFieldsByName(sourceArea, workingArea);
    }
    selectArea(sourceArea);
    DBSKIP(Value::integer(1));
  }
  selectArea(sourceArea);
  if (!wasOpen) DBCLOSEAREA();
  selectArea(remembered);
  return Value::logical(true);
}

Value EXPDATA(const Value& working, const Value& master, const Value& openTables) {
  ProcScope scope("EXPDATA", 1);
  const int remembered = currentAreaNumber();
  if (openTables.isNil() || isTrue(openTables)) {
    if (!openOrWarn(master, false, "Destination")) return Value::logical(false);
    if (!openOrWarn(working, false, "Source")) return Value::logical(false);
  }
  if (!selectOpenTable(master)) return Value::logical(false);
  const int masterArea = currentAreaNumber();
  if (!selectOpenTable(working)) return Value::logical(false);
  const int workingArea = currentAreaNumber();

  rt().settings.deleted = false;
  DBGOTOP();
  while (!isTrue(EOF_())) {
    const Value reference = fieldNamed("RECNO");
    const bool added = numberOr(reference, 0) == 0;
    const bool deleted = isTrue(DELETED());
    bool copy = false;
    selectArea(masterArea);
    if (added && !deleted) {
      copy = isTrue(ADDREC(Value::integer(5)));
    } else if (deleted) {
      DBGOTO(Value::integer(static_cast<int64_t>(numberOr(reference, 0))));
      if (isTrue(RECLOCK(Value::integer(2)))) {
        DBDELETE();
        DBUNLOCK();
      }
    } else {
      DBGOTO(reference);
      copy = true;
    }
    // The lock stays: the next lock or append in the master table releases it.
    if (isTrue(RECLOCK(Value::integer(2))) && copy) copyFieldsByName(workingArea, masterArea);
    selectArea(workingArea);
    DBSKIP(Value::integer(1));
  }
  rt().settings.deleted = true;
  selectArea(remembered);
  return Value::logical(true);
}

}  // namespace talvor
