// The printer output of the console: text is written to the destination named
// by the print file setting, at a print position of row and column that moves
// as text is written.
//
// A printer port ("LPT1" to "LPT3", "PRN", or a network printer
// "\\server\queue") goes to the system's print spooler: the output is collected
// in a spool file and handed over as one job when printing to it stops (the
// print file set to another name or to empty text, and at the end of the
// program). Any other name is a file (backslashes read as slashes), replaced or
// added to. Output that could not be delivered stays in a file; the notice that
// names it waits in takeUndeliveredNotice(). Without a print file, printer
// output goes to the default printer ("PRN"), so that a report printed without
// naming a destination is not lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/value.h"

namespace talvor {

// Directs printer output to `name` (replacing the file at once, or appending
// with `additive`); an empty name ends output to the one before and leaves the
// default printer. Returns the name before.
Value SETPRINTFILE(const Value& name = {}, const Value& additive = {});
// Whether the spooler has a default destination that is enabled and accepts jobs.
Value ISPRINTER();
// Whether a port can take output now: for a printer port, whether its spooler
// destination accepts jobs; a file is always ready.
bool printerPortReady(std::string_view port);
// Form feed; the print position goes back to row 0, column 0.
void __EJECT();
void SETPRC(const Value& row, const Value& col);
Value PROW();
Value PCOL();

// Moves the print position to (row, col): line breaks down to the row (a form
// feed first when the row lies above the position), spaces to the column.
void printerMoveTo(int row, int col);
void printerWrite(std::string_view text);

// The notice for output that finished without reaching its destination since
// the last call ("Printer Not Ready. Report kept in FILE" when the spooler did
// not take a job; "Unable to write NAME. Report kept in FILE" when a file could
// not be opened; "Unable to write NAME. The report is incomplete" when writing
// failed part way, e.g. on a full disk); nothing when everything was delivered.
std::optional<std::string> takeUndeliveredNotice();
// Whether the output that finished last reached its destination (true before any).
bool printerOutputDelivered();

}  // namespace talvor
