/*
 * Opens the table a browse works on, either as a .dbf file named together with its index files or
 * as an alias resolved through the index-definition table. sourceFromArguments builds the
 * TableSource, and openSource chooses the file path or the alias path by whether alias is empty.
 * On success, both paths leave the table open with its orders counted through openOrderCount. The
 * alias path compares the orders actually opened with the rows indexdef lists for that alias, so
 * that an index the engine skipped becomes a failure.
 */
#include "table_source.h"

#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/file_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/conversions.h"
#include "services/text.h"
#include "util/table_opener.h"

namespace talvor::browse_tool {

namespace {

// This is the upper bound on the index rows definedIndexCount counts for one alias; rows past the
// seventh are ignored.
constexpr int kIndexSlots = 7;

// Tests the suffix without regard to case. The strict > means a name that is only the extension,
// such as ".ntx", does not count, so it gets a second .ntx appended.
bool hasExtension(const std::string& name, const std::string& ext) {
  return name.size() > ext.size() && upperAscii(name.substr(name.size() - ext.size())) == upperAscii(ext);
}

bool fileExists(const std::string& name) { return isTrue(FILE(Value::text(name))); }

bool openFile(const TableSource& source, std::string& problem) {
  // Every file is checked before anything is opened, so a missing index is reported by name rather
  // than after the table is already in use.
  if (!fileExists(source.file)) {
    problem = "Unable to open " + source.file + ". File does not exist";
    return false;
  }
  for (const auto& index : source.indexes) {
    // Existence is tested with .ntx added when it is missing, so "parts" is looked for as
    // "parts.ntx". ORDLISTADD below is still passed the name exactly as given.
    const std::string name = hasExtension(index, ".ntx") ? index : index + ".ntx";
    if (!fileExists(name)) {
      problem = "Index file " + name + " not found";
      return false;
    }
  }
  if (!isTrue(OPNDBF({Value::text(source.file), Value::logical(false)}))) {
    problem = "Unable to Open (DBF) " + source.file + ": it is held exclusively by another program";
    return false;
  }
  for (const auto& index : source.indexes) {
    // Success is judged by whether the open order count grew across the ORDLISTADD call.
    const int before = openOrderCount();
    ORDLISTADD(Value::text(index));
    if (openOrderCount() == before) {
      problem = "Index file " + index + " is damaged or not an index file";
      return false;
    }
  }
  // Focus goes to the first order, so DBGOTOP lands on its first key; with no indexes it lands on
  // the first record.
  if (!source.indexes.empty()) ORDSETFOCUS(Value::integer(1));
  DBGOTOP();
  return true;
}

// The index files the index-definition table lists for the alias (the rows
// OPNALIAS takes them from: consecutive, at most seven).
int definedIndexCount(const std::string& alias) {
  // The current area is remembered because OPNDBF below selects the indexdef area; selectArea
  // restores it on every path.
  const int remembered = currentAreaNumber();
  int length = 0;
  // The seek key is the upper-cased alias as STRIPSPACE returns it, cut to the length it reports.
  std::string key = textOr(STRIPSPACE(Value::text(upperAscii(alias)), length));
  key = key.substr(0, static_cast<std::size_t>(length));
  int count = 0;
  if (isTrue(OPNDBF({Value::text("indexdef"), Value::logical(false), Value::text("indexdef")})) &&
      isTrue(DBSEEK(Value::text(key)))) {
    // Counts consecutive rows from the seek position while DB_ALIAS matches, ignoring trailing
    // blanks. It stops at end of file, at seven, or at a blank IN_NAME, which marks a table
    // without indexes. For example, three rows for the alias followed by another alias give 3.
    for (; count < kIndexSlots && !isTrue(EOF_()) && trimRight(textOr(fieldNamed("DB_ALIAS"))) == trimRight(key);
         DBSKIP(Value::integer(1))) {
      if (trimRight(textOr(fieldNamed("IN_NAME"))).empty()) break;
      ++count;
    }
  }
  // The indexdef area is not closed when the alias being browsed is INDEXDEF itself.
  if (upperAscii(alias) != "INDEXDEF") DBCLOSEAREA();
  selectArea(remembered);
  return count;
}

bool openAlias(const TableSource& source, std::string& problem) {
  if (!isTrue(OPNALIAS(Value::text(source.alias), Value::logical(false), Value::logical(true)))) {
    problem = "Unable to open " + source.alias;
    return false;
  }
  // Fewer open orders than definitions is a failure; more orders than defined is accepted.
  const int defined = definedIndexCount(source.alias);
  DBGOTOP();
  if (openOrderCount() < defined) {
    problem = "An index file of " + source.alias + " is damaged or not an index file (" +
              std::to_string(openOrderCount()) + " of " + std::to_string(defined) + " opened)";
    return false;
  }
  return true;
}

}  // namespace

int openOrderCount() {
  int n = 0;
  while (!textOr(ORDNAME(Value::integer(n + 1))).empty()) ++n;
  return n;
}

TableSource sourceFromArguments(const std::vector<std::string>& args) {
  TableSource source;
  // With no arguments, both alias and file stay empty, and openSource then takes the file path.
  // The extension test ignores case, so PARTS.DBF is a file; arguments after an alias are ignored.
  if (args.empty()) return source;
  if (hasExtension(args[0], ".dbf")) {
    source.file = args[0];
    source.indexes.assign(args.begin() + 1, args.end());
  } else {
    source.alias = args[0];
  }
  return source;
}

bool openSource(const TableSource& source, std::string& problem) {
  return source.alias.empty() ? openFile(source, problem) : openAlias(source, problem);
}

std::string sourceTitle(const TableSource& source) {
  // An alias is shown upper-cased; a file name is shown as it was typed.
  return source.alias.empty() ? source.file : upperAscii(source.alias);
}

}  // namespace talvor::browse_tool
