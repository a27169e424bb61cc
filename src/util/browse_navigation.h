// The browse's movement rules over the current work area: the first and last
// record of a scope (the records whose key in the controlling order begins with
// a text or equals a number), skipping without leaving the scope, whether the
// scope is empty, and bringing a browse back to a stable display.
#pragma once

#include <functional>

#include "gui/browse.h"
#include "services/value.h"

namespace talvor {

// NIL or an empty text: no scope (the whole table in the controlling order).
bool isEmptyScope(const Value& scope);

void GOTOTOP(const Value& scope = {});
void GOTOBOTT(const Value& scope = {});
Value NORECORDS(const Value& scope = {});
// Skips up to n records while `inScope` holds; returns the records moved.
Value MOVEPOINTER(const Value& n, const std::function<bool()>& inScope);
Value FORCESTBL(Browse& browse);
Value STABLE(Browse& browse);
// True for the keys that move a browse sideways.
Value NOHORIZ(const Value& key);

}  // namespace talvor
