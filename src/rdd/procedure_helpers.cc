/*
 * Wraps the command functions (SELECT, DBSELECTAREA, DBUSEAREA, FIELDPOS, FIELDGET, FIELDPUT,
 * __DBLOCATE) and the run-time's public variables in calls that take plain C++ types. The field
 * and locate helpers act on whatever area is current, so callers select the area first.
 */
#include "rdd/procedure_helpers.h"

#include "rdd/area_registry.h"
#include "rdd/db_commands.h"
#include "services/runtime.h"

namespace talvor {

int currentAreaNumber() { return static_cast<int>(SELECT().asDouble()); }

void selectArea(int n) { DBSELECTAREA(Value::integer(n)); }

int openAreaOf(const std::string& alias) { return areas().areaOfAlias(alias); }

bool useInFreeArea(const Value& file, const Value& alias, const Value& shared) {
  // The open happens in whichever area this selects, and the previously selected area is not
  // restored afterwards.
  DBSELECTAREA(Value::text("0"));
  DBUSEAREA(Value::logical(false), Value(), file, alias, shared, Value::logical(false));
  // Success needs both no network error and a table in use in the newly selected area.
  return !isTrue(NETERR()) && isTrue(USED());
}

Value fieldNamed(const std::string& name) {
  const Value pos = FIELDPOS(Value::text(name));
  // An unknown name gives a position of 0, or a non-number, which numberOr turns into 0.
  if (numberOr(pos, 0) <= 0) return Value();
  return FIELDGET(pos);
}

bool putFieldNamed(const std::string& name, const Value& value) {
  const Value pos = FIELDPOS(Value::text(name));
  if (numberOr(pos, 0) <= 0) return false;
  FIELDPUT(pos, value);
  return true;
}

bool locateFirst(const std::function<bool()>& matches) {
  // The block ignores its arguments, and `matches` reads the current record itself; it is captured
  // by reference, so it must live only for this call.
  __DBLOCATE(Value::block([&matches](std::span<const Value>) { return Value::logical(matches()); }));
  return isTrue(FOUND());
}

std::string publicText(const std::string& name) { return textOr(rt().publicValue(name)); }

}  // namespace talvor
