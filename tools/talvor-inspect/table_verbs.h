// talvor-inspect's table verbs. Each returns 0, 1 when the table is in use by
// another process or is not a valid table (a message on stderr), or 2 for a
// usage error (a field named in --fields that the table does not have).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace talvor {

struct RowOptions {
  bool csv = false;
  long limit = -1;                  // all rows
  std::vector<std::string> fields;  // the fields to show, in this order; empty = all
};

int runTableHeader(const std::string& path, std::ostream& out);
int runTableStruct(const std::string& path, std::ostream& out);
int runTableCount(const std::string& path, std::ostream& out);
// A header line with the field names, then one line per record: text columns
// as wide as their fields (control bytes escaped as \xNN, a backslash as \\),
// or CSV with trimmed values. Blank numbers, dates and logicals show empty;
// memo fields show their texts.
int runTableRows(const std::string& path, const RowOptions& options, std::ostream& out);

// Opens a table read-only and shared in the current work area, through the
// memo layer so that tables with memo fields open too; null (with the reason on
// stderr) when it cannot be opened.
class DbfArea;
DbfArea* openInspectedTable(const std::string& path, const char* driver = "DBFDBT");

}  // namespace talvor
