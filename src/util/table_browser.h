// The table browser over the current work area.
#pragma once

#include "gui/browse.h"

namespace talvor {

// A browse of the current work area: go-top DBGOTOP, go-bottom DBGOBOTTOM, a
// skip block that walks with DBSKIP and stops at either end, and the end of
// the table as "no record".
Browse TBROWSEDB(int top, int left, int bottom, int right);

}  // namespace talvor
