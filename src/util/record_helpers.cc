/*
 * Adds, locks, deletes, reads and copies records in the work areas, retrying appends and locks
 * through retryWithin for a budget the caller gives. DELREC, COPYREC and UPDREC build on RECLOCK,
 * and COPYREC also on ADDREC, each with a fixed budget of 2. The copy routines switch between the
 * source and destination areas for every field and reselect the caller's area at the end.
 */
#include "util/record_helpers.h"

#include <algorithm>

#include "rdd/db_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "util/statdspw.h"

namespace talvor {

namespace {

// One attempt at once; then, while the budget lasts, a pause of 0.2 seconds after
// every failed retry. The counter is a double compared with 0 exactly.
template <class Attempt>
bool retryWithin(const Value& budget, Attempt attempt) {
  if (attempt()) return true;
  // A budget of 2 gives a counter of 20, so about 100 retries with a 0.2-second pause each,
  // roughly 20 seconds; a negative budget leaves only the first attempt.
  const double w = numberOr(budget, 0);
  const bool unlimited = w == 0;
  double counter = 10 * w;
  while (unlimited || counter > 0) {
    if (attempt()) return true;
    INKEY(0.2);
    counter -= 0.2;
  }
  return false;
}

bool appendOnce() {
  DBAPPEND(Value::logical(true));
  // NETERR reports whether the append just made failed, so success is its negation.
  return !isTrue(NETERR());
}

bool lockOnce() { return isTrue(RLOCK()); }

}  // namespace

Value ADDREC(const Value& budget) {
  ProcScope scope("ADDREC", 1);
  if (retryWithin(budget, appendOnce)) return Value::logical(true);
  STATDSPW(Value::text("Unable to add record."), Value::integer(2));
  return Value::logical(false);
}

Value RECLOCK(const Value& budget) {
  ProcScope scope("RECLOCK", 1);
  return Value::logical(retryWithin(budget, lockOnce));
}

Value DELREC() {
  ProcScope scope("DELREC", 1);
  if (isTrue(RECLOCK(Value::integer(2)))) {
    DBDELETE();
    DBUNLOCK();
    return Value::logical(true);
  }
  STATDSPW(Value::text("Unable to delete record."), Value::integer(2));
  return Value::logical(false);
}

Value GETREC(const Value& recno, const Value& count) {
  ProcScope scope("GETREC", 1);
  ValueArray values;
  const Value remembered = RECNO();
  // Without a table in the current area no move is made and the result is an empty array; a
  // non-numeric count also gives an empty array.
  if (!ALIAS().asText().empty()) {
    DBGOTO(recno);
    const int n = static_cast<int>(numberOr(count, 0));
    for (int i = 1; i <= n; ++i) values.push_back(FIELDGET(Value::integer(i)));
    // Returns to the remembered record so the caller's position is unchanged.
    DBGOTO(remembered);
  }
  return Value::array(std::move(values));
}

void COPYREC(const Value& source, const Value& destination) {
  ProcScope scope("COPYREC", 1);
  const int remembered = currentAreaNumber();
  DBSELECTAREA(source);
  DBSELECTAREA(destination);
  // When the append or lock in the destination fails nothing is copied, but the caller's area is
  // still reselected below.
  if (isTrue(ADDREC(Value::integer(2))) && isTrue(RECLOCK(Value::integer(2)))) {
    DBSELECTAREA(source);
    const int fields = static_cast<int>(FCOUNT().asDouble());
    for (int i = 1; i <= fields; ++i) {
      const Value name = FIELDNAME(Value::integer(i));
      const Value value = FIELDGET(Value::integer(i));
      DBSELECTAREA(destination);
      // Fields missing from the destination give position 0 and are skipped.
      const Value pos = FIELDPOS(name);
      if (pos.asDouble() > 0 && isTrue(RECLOCK(Value::integer(2)))) FIELDPUT(pos, value);
      DBSELECTAREA(source);
    }
    DBSELECTAREA(destination);
    DBUNLOCK();
  }
  DBSELECTAREA(Value::integer(remembered));
}

void UPDREC(const Value& source, const Value& destination) {
  ProcScope scope("UPDREC", 1);
  const int remembered = currentAreaNumber();
  DBSELECTAREA(source);
  const double sourceFields = FCOUNT().asDouble();
  DBSELECTAREA(destination);
  // The loop runs to the larger count; names past the source's own fields come back empty and are
  // skipped below.
  const int bound = static_cast<int>(std::max(sourceFields, FCOUNT().asDouble()));
  if (isTrue(RECLOCK(Value::integer(2)))) {
    DBSELECTAREA(source);
    for (int i = 1; i <= bound; ++i) {
      const Value name = FIELDNAME(Value::integer(i));
      if (name.asText().empty()) continue;
      const Value value = FIELDGET(Value::integer(i));
      DBSELECTAREA(destination);
      const Value pos = FIELDPOS(name);
      // A value is written only where the destination's current value has the same type letter, so
      // a text never replaces a number.
      if (pos.asDouble() > 0 && FIELDGET(pos).typeLetter() == value.typeLetter()) FIELDPUT(pos, value);
      DBSELECTAREA(source);
    }
    DBSELECTAREA(destination);
    DBUNLOCK();
  }
  DBSELECTAREA(Value::integer(remembered));
}

}  // namespace talvor
