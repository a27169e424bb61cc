// Printer selection: the printer-definition table `printdef` (opened through
// OPNALIAS) holds the installed printers, one row each: PRINT_ID, PORT, the
// control sequences NORMAL, CONDENSED, WIDE, BOLD as expression texts, and
// optionally INIT1 and INIT2. SWAPPRN loads one printer's row into the report
// settings (_NORMAL, _CONDENSED, _WIDE, _BOLD, _PORT, _INIT1, _INIT2) and
// directs printing to its port; CHNGPRN lets the user pick a printer in a
// browse, whose key handler is PRSWPBF.
#pragma once

#include "gui/browse.h"
#include "services/value.h"

namespace talvor {

// Loads the printer whose trimmed, upper-cased PRINT_ID equals `id` exactly
// (nothing changes when there is none) and closes the table unless `keepOpen`.
// When the table cannot be opened, the control sequences become empty and
// _PORT "LPT1". The caller's work area stays current.
void SWAPPRN(const Value& id, const Value& keepOpen = {});
// The printer browse over rows 10 to 15, columns 20 to 59, starting on the row
// of _PRINTER; Enter selects the printer and ends it, Esc ends it.
void CHNGPRN();
// The browse's key handler: Del and Ins do nothing; Enter makes the current
// row's printer _PRINTER, loads it (SWAPPRN, the table kept open) and ends the
// browse with an Esc in the keyboard; letters, digits and "-" do nothing (no
// editing in place). Other keys are left to the browse.
bool PRSWPBF(int key, const Value& scope, Browse& browse);

}  // namespace talvor
