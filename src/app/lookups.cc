#include "app/lookups.h"

#include <string>

#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/conversions.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// Selects the reference table and seeks the value; false when the alias is not
// open (after its error) or the value is not found.
bool seekIn(const char* alias, const Value& value) {
  DBSELECTAREA(Value::text(alias));
  if (openAreaOf(alias) != currentAreaNumber()) return false;
  return isTrue(DBSEEK(value));
}

bool isBlank(const Value& code) { return trimRight(textOr(code)).empty(); }

}  // namespace

Value CHKTYPE(const Value& code) {
  ProcScope scope("CHKTYPE", 1);
  if (isBlank(code)) return Value::logical(true);
  if (!seekIn("ITYPE", code)) return Value::logical(false);
  return fieldNamed("LENGTH");
}

Value UOMFACTOR(const Value& unit, const Value& quantity) {
  ProcScope scope("UOMFACTOR", 1);
  if (isBlank(unit) || !seekIn("UOM", unit)) return Value::integer(1);
  if (trimRight(textOr(unit)) == "PK") return quantity;
  return fieldNamed("FACTOR");
}

Value GETREGION(const Value& location) {
  ProcScope scope("GETREGION", 1);
  const int remembered = currentAreaNumber();
  Value region = Value::text(" ");
  if (seekIn("CRANELOC", location)) region = fieldNamed("REGION");
  selectArea(remembered);
  return region;
}

void UPDALARM() {}

}  // namespace talvor
