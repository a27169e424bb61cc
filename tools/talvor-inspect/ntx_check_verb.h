// talvor-inspect's NTX check: prints an index file's header and a full check of
// its tree; with a table, also compares the index with the table: every
// record's key is present once, no key is without its record, and the order's
// condition is honoured.
#pragma once

#include <ostream>
#include <string>

namespace talvor {

// Returns 0 when the file is sound (and matches the table when one is given),
// 1 when damage or a mismatch was found or the file is no index file or is in
// use by another process, 2 when it cannot be opened.
int runNtxCheck(const std::string& path, const std::string& table, std::ostream& out);

}  // namespace talvor
