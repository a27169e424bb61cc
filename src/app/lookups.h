// The application's lookups in its indexed reference tables, open under the
// aliases ITYPE (item types), UOM (units of measure) and CRANELOC (crane
// locations), each with an index on the looked-up code; and UPDALARM, the empty
// hook that the library's CLOSDATA calls.
//
// An alias that is not open raises "Alias does not exist"; the lookup then
// gives its not-found result.
#pragma once

#include "services/value.h"

namespace talvor {

// True for a blank code; the LENGTH of the item type found; false when there is
// none. Leaves ITYPE selected.
Value CHKTYPE(const Value& code);
// 1 for a blank unit or one not in the unit table; the pack quantity for "PK";
// otherwise the unit's FACTOR. Leaves UOM selected.
Value UOMFACTOR(const Value& unit, const Value& quantity);
// The location's REGION, or " " when there is none; the caller's area stays
// selected.
Value GETREGION(const Value& location);
// Does nothing.
void UPDALARM();

}  // namespace talvor
