// The utility library's tables of the demo data set, with their rows and index
// files: the index-definition table, semaphores, printer definitions, notes and
// the reference tables that the application's lookups read.
#pragma once

#include <string>

namespace talvor::demo {

// Writes indexdef, semaphor, printdef, tvnote, itype, uom, uomnopk and craneloc
// (and their index files) into `dir`; false (with a message) on failure.
bool createLibraryTables(const std::string& dir);

}  // namespace talvor::demo
