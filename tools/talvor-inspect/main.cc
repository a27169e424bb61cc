// talvor-inspect: looks into the quoting application's files (see --help).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"
#include "dbt_verb.h"
#include "ntx_check_verb.h"
#include "table_verbs.h"

namespace {

constexpr const char* kUsage =
    "usage: talvor-inspect header|struct|count TABLE.dbf\n"
    "       talvor-inspect rows TABLE.dbf [--csv] [--limit N] [--fields NAME,NAME...]\n"
    "       talvor-inspect check INDEX.ntx [--table TABLE.dbf]\n"
    "       talvor-inspect dbt MEMO.dbt\n"
    "       talvor-inspect --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Shows the quoting application's files without changing them (tables are\n"
    "opened read-only and shared):\n"
    "  header   a table's header fields        struct  its fields\n"
    "  count    its record count\n"
    "  rows     a header line, then one line per record (deleted ones marked *);\n"
    "           --csv gives CSV with trimmed values, --limit N the first N records,\n"
    "           --fields the named fields in that order. Blank numbers, dates and\n"
    "           logicals show empty, memo fields their texts; in text output control\n"
    "           bytes show as \\xNN and a backslash as \\\\.\n"
    "  check    an index file's header and a full check of its tree; with --table,\n"
    "           also that every record of the table has its key once, that no key\n"
    "           lacks its record and that the order's condition is honoured\n"
    "  dbt      a memo file's next-free block and every text in it\n"
    "\n"
    "Exit status: 0 sound; 1 damage or a mismatch found, not a table or index,\n"
    "or the file is in use by another process; 2 usage error or a file that\n"
    "cannot be opened.\n";

int usage(const std::string& problem) {
  std::fprintf(stderr, "talvor-inspect: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Rejects trailing text, negatives and values out of range for long.
bool parseCount(const char* text, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && out >= 0;
}

// Splits on every comma without trimming, so "A,,B" gives an empty middle name and "A," gives an
// empty last name.
std::vector<std::string> splitNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (talvor::printHelpOrVersion(argc, argv, "talvor-inspect", (std::string(kUsage) + kHelp).c_str())) return 0;
  // The verb and the path are both positional and required; options start at argv[3].
  if (argc < 3) return usage(argc < 2 ? "no command given" : "no file given");
  const std::string verb = argv[1];
  const std::string path = argv[2];
  const bool rows = verb == "rows";
  const bool check = verb == "check";
  if (!rows && !check && verb != "header" && verb != "struct" && verb != "count" && verb != "dbt")
    return usage("unknown command '" + verb + "'");
  talvor::RowOptions options;
  std::string table;
  // Each option is accepted only for its own verb. For any other verb the same flag falls through
  // to the "not an option" error.
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (rows && arg == "--csv") {
      options.csv = true;
    } else if (rows && arg == "--limit") {
      // The value is parsed straight into options.limit; the option's argument is consumed only on
      // success.
      if (!hasValue || !parseCount(argv[i + 1], options.limit))
        return usage("--limit takes a whole number of 0 or more" +
                     (hasValue ? ", not '" + std::string(argv[i + 1]) + "'" : std::string()));
      ++i;
    } else if (rows && arg == "--fields") {
      // An empty --fields value is refused, but a value made only of commas is passed on as empty
      // names.
      if (!hasValue || !*argv[i + 1]) return usage("--fields takes field names separated by commas");
      options.fields = splitNames(argv[++i]);
    } else if (check && arg == "--table") {
      if (!hasValue) return usage("--table takes a table file");
      table = argv[++i];
    } else {
      return usage("'" + arg + "' is not an option of " + verb);
    }
  }
  // table stays empty unless --table was given. rows is the only verb left once the others are
  // dispatched.
  if (check) return talvor::runNtxCheck(path, table, std::cout);
  if (verb == "dbt") return talvor::runDbtListing(path, std::cout);
  if (verb == "header") return talvor::runTableHeader(path, std::cout);
  if (verb == "struct") return talvor::runTableStruct(path, std::cout);
  if (verb == "count") return talvor::runTableCount(path, std::cout);
  return talvor::runTableRows(path, options, std::cout);
}
