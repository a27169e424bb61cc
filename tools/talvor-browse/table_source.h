// Where talvor-browse takes its table from: an alias of the index-definition
// table (OPNALIAS, shared, with the indexes it lists) or a table file with the
// index files named beside it (shared). Either way the table ends up open and
// selected with its first index controlling.
#pragma once

#include <string>
#include <vector>

namespace talvor::browse_tool {

struct TableSource {
  std::string alias;                 // set: open through the index-definition table
  std::string file;                  // else: this .dbf file
  std::vector<std::string> indexes;  // with these .ntx files
};

// The source named by the command-line arguments: a first argument ending in
// .dbf is a file, followed by its index files; anything else is an alias.
TableSource sourceFromArguments(const std::vector<std::string>& args);

// Opens the table. On failure returns false with what went wrong in `problem`
// (the library's own warnings have been shown already). An index file that
// the engine cannot take for one (it passes over such a file without a word)
// is a failure too: browsing without it would leave it behind the table.
bool openSource(const TableSource& source, std::string& problem);

// The number of orders open in the current work area.
int openOrderCount();

// The name the screen shows: the alias, or the file name.
std::string sourceTitle(const TableSource& source);

}  // namespace talvor::browse_tool
