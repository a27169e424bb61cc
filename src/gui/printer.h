// The printer output of the console: text is written to a file or device named
// by the print file setting (the port "LPT1" to "LPT3" is the line printer device
// /dev/lp0 to /dev/lp2, "PRN" is /dev/lp0; anything else is a file), at a print
// position of row and column that moves as text is written.
#pragma once

#include <string_view>

#include "services/value.h"

namespace talvor {

// Directs printer output to `name` (replacing the file, or appending with
// `additive`); an empty name stops it. Returns the name before.
Value SETPRINTFILE(const Value& name = {}, const Value& additive = {});
// Whether the line printer is there and takes output.
Value ISPRINTER();
// Form feed; the print position goes back to row 0, column 0.
void __EJECT();
void SETPRC(const Value& row, const Value& col);
Value PROW();
Value PCOL();

// Moves the print position to (row, col): line breaks down to the row (a form
// feed first when the row lies above the position), spaces to the column.
void printerMoveTo(int row, int col);
void printerWrite(std::string_view text);

}  // namespace talvor
