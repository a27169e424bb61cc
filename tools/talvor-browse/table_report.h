// The report of the browsed table: every record in the controlling order, one
// detail line each, paged by REPLGEN under the table's name, to a printer
// picked with CHNGPRN or to a file the user names; PRESET ends it.
#pragma once

#include <string>

namespace talvor::browse_tool {

// Asks where to, prints, and tells where the report went. The record pointer
// is where it was.
void printTable(const std::string& title);

}  // namespace talvor::browse_tool
