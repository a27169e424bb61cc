/*
 * Describes the demo data set's library tables in memory and writes each one, with its rows and
 * index files, into a folder. libraryTables lists the fixed tables. indexDefinitions derives the
 * indexdef table from kImportIndexes plus every index of those tables, so the definition rows are
 * built from the same lists that the index files come from. createLibraryTables puts indexdef
 * first and installs an error handler that records failure. writeTable then creates, fills,
 * indexes and closes each table in turn, stopping after the first table during which an error was
 * reported.
 */
#include "demo_library_tables.h"

#include <cstdio>
#include <string>
#include <vector>

#include "demo_schema.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/dates.h"
#include "services/runtime.h"

namespace talvor::demo {

namespace {

struct IndexDef {
  const char* file;  // index file base name
  // The index expression handed to DBCREATEINDEX.
  const char* key;
};

struct LibraryTable {
  const char* file;
  std::vector<FieldDef> fields;
  // Each row's values go to fields in order; a row shorter than fields leaves the remaining fields
  // as DBAPPEND left them.
  std::vector<std::vector<Value>> rows;
  std::vector<IndexDef> indexes;
};

Value text(const char* s) { return Value::text(s); }
Value number(double n) { return Value::real(n, 10, 3); }
Value logical(bool b) { return Value::logical(b); }
// A date from its eight digits ("" = the empty date).
Value day(const char* yyyymmdd) { return Value::date(digitsToDay(yyyymmdd)); }

// The import's tables and the index files it builds; a table without indexes
// has one row with an empty IN_NAME.
struct ApplicationIndex {
  const char* alias;
  const char* index;
  const char* key;
};
// Aliases with an empty index name get a single row with a blank IN_NAME and IN_STR, so a reader
// that counts index rows finds none for them.
const std::vector<ApplicationIndex> kImportIndexes = {
    {"ZALF", "", ""},         {"METPRICE", "metprice", "PH1+PH2+PH3"},
    {"METDISC", "", ""},      {"MAT", "", ""},
    {"PRICESKU", "pricesku", "STR(MATL_NO,6)"}, {"FINPH", "finph", "PH1 + PH2 + PH3"},
    {"FINDISC", "", ""},      {"SKUDISC", "", ""},
    {"FINSKU", "", ""},       {"METKIT", "metkit", "STR(MATL_NO,6)"},
    {"UOMDISC", "", ""},      {"MATERIAL", "", ""},
    {"DATA1", "", ""},
};

// The field order must match definition(): its nine values go to FIELDPUT positions 1 to 9.
std::vector<FieldDef> definitionFields() {
  return {{"DB_ALIAS", 'C', 8, 0}, {"DB_NAME", 'C', 8, 0}, {"PATH", 'C', 40, 0},  {"IN_NAME", 'C', 8, 0},
          {"IN_STR", 'C', 60, 0},  {"UNIQUE", 'L', 1, 0},  {"MULTI", 'L', 1, 0},   {"MULTI1", 'L', 1, 0},
          {"FLOPPY", 'L', 1, 0}};
}

// One definition row: alias, file, index, key, UNIQUE, MULTI, MULTI1.
std::vector<Value> definition(const char* alias, const char* file, const char* index, const char* key,
                              bool unique = false, bool multi = false, bool multi1 = false) {
  // PATH is left empty and FLOPPY false in every row.
  return {text(alias), text(file), text(""), text(index), text(key),
          logical(unique), logical(multi), logical(multi1), logical(false)};
}

// Declared ahead because indexDefinitions reads the library tables' index lists.
std::vector<LibraryTable> libraryTables();

// indexdef: a row per index of every table of the data set, these included.
LibraryTable indexDefinitions() {
  // indexdef is indexed on UPPER(DB_ALIAS), the order that alias seeks run against.
  LibraryTable t{"indexdef", definitionFields(), {}, {{"indexdef", "UPPER(DB_ALIAS)"}}};
  for (const auto& a : kImportIndexes) {
    std::string file = a.alias;
    // The file name is the alias lower-cased, so METPRICE gives metprice.
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    t.rows.push_back(definition(a.alias, file.c_str(), a.index, a.key));
  }
  // indexdef lists itself, after the import rows and before the library tables.
  t.rows.push_back(definition("INDEXDEF", "indexdef", "indexdef", "UPPER(DB_ALIAS)"));
  for (const auto& table : libraryTables()) {
    std::string alias = table.file;
    // The alias is the file name upper-cased. Each index of a table gives one row, so tvnote
    // contributes nine rows.
    for (char& c : alias) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // PRINTDEF rows get UNIQUE true, and SEMAPHOR rows get MULTI and MULTI1 true; every other row
    // has all three false.
    const bool perUser = alias == "PRINTDEF";   // printers are set up per user
    const bool network = alias == "SEMAPHOR";   // semaphores are shared by every station
    for (const auto& index : table.indexes)
      t.rows.push_back(definition(alias.c_str(), table.file, index.file, index.key, perUser, network, network));
  }
  return t;
}

std::vector<LibraryTable> libraryTables() {
  // This order is both the order the tables are written after indexdef and the order their
  // definition rows appear in it.
  std::vector<LibraryTable> tables;
  tables.push_back({"semaphor",
                    {{"CODE", 'C', 10, 0}, {"SETTING", 'L', 1, 0}, {"SET_BY", 'C', 10, 0}, {"SET_ON", 'D', 8, 0}},
                    {{text("IMPORT"), logical(false), text("SAPLOAD"), day("20240311")},
                     {text("PRICEUPD"), logical(false), text("JMORGAN"), day("20240304")},
                     {text("BACKUP"), logical(false), text("ADMIN"), day("20240310")},
                     {text("LOCKOUT"), logical(false), text(""), day("20240101")},
                     {text("QUOTENO"), logical(true), text("RBAKER"), day("20240311")}},
                    {{"semaphor", "CODE"}}});
  tables.push_back({"printdef",
                    {{"PRINT_ID", 'C', 10, 0}, {"DESC", 'C', 30, 0}, {"PORT", 'C', 20, 0}, {"NORMAL", 'C', 40, 0},
                     {"CONDENSED", 'C', 40, 0}, {"WIDE", 'C', 40, 0}, {"BOLD", 'C', 40, 0}, {"INIT1", 'C', 40, 0},
                     {"INIT2", 'C', 40, 0}},
                    {{text("LASER"), text("Office laser, first floor"), text("LPT1"), text("CHR(27)+'(s10H'"),
                      text("CHR(27)+'(s16.67H'"), text("CHR(27)+'(s5H'"), text("CHR(27)+'(s3B'"),
                      text("CHR(27)+'E'"), text("")},
                     {text("DOTMATRIX"), text("Workshop dot matrix"), text("LPT2"), text("CHR(18)"), text("CHR(15)"),
                      text("CHR(14)"), text("CHR(27)+'E'"), text("CHR(27)+'@'"), text("CHR(27)+'C'+CHR(66)")},
                     {text("FILE"), text("Report to file"), text("REPORT.PRN"), text("''"), text("''"), text("''"),
                      text("''"), text(""), text("")}},
                    {{"printdef", "UPPER(PRINT_ID)"}}});
  tables.push_back({"tvnote",
                    {{"NOTE_DATE", 'D', 8, 0}, {"USER_ID", 'C', 10, 0}, {"CUST_NO", 'N', 7, 0},
                     {"QUOTE_NO", 'C', 8, 0}, {"SUBJECT", 'C', 40, 0}, {"PRIORITY", 'N', 1, 0},
                     {"STATUS", 'C', 1, 0}, {"ALARM", 'D', 8, 0}, {"NOTE", 'M', 10, 0}},
                    {{day("20240305"), text("JMORGAN"), number(104233), text("Q24-0117"), text("Confirm alloy 6063"),
                      number(2), text("O"), day("20240312"), text("Customer asked for 6063-T5 instead of T6.")},
                     {day("20240307"), text("RBAKER"), number(100981), text("Q24-0121"), text("Crane hire at dock"),
                      number(1), text("O"), day("20240308"), text("Dock crane booked for Friday morning.")},
                     {day("20240309"), text("JMORGAN"), number(104233), text("Q24-0125"), text("Price review"),
                      number(3), text("C"), day(""), text("Metal prices updated from the SAP export.")}},
                    {{"tvnote1", "DTOS(NOTE_DATE)"},
                     {"tvnote2", "USER_ID"},
                     {"tvnote3", "STR(CUST_NO,7)"},
                     {"tvnote4", "QUOTE_NO"},
                     {"tvnote5", "UPPER(SUBJECT)"},
                     {"tvnote6", "STR(PRIORITY,1)+DTOS(NOTE_DATE)"},
                     {"tvnote7", "STATUS+DTOS(ALARM)"},
                     {"tvnote8", "USER_ID+DTOS(ALARM)"},
                     {"tvnote9", "STR(CUST_NO,7)+QUOTE_NO"}}});
  tables.push_back({"itype",
                    {{"CODE", 'C', 4, 0}, {"DESC", 'C', 30, 0}, {"LENGTH", 'N', 6, 0}},
                    {{text("ANG"), text("Angle"), number(6000)},
                     {text("BEAM"), text("Universal beam"), number(12000)},
                     {text("CHAN"), text("Channel"), number(6000)},
                     {text("FLAT"), text("Flat bar"), number(4000)},
                     {text("TUBE"), text("Round tube"), number(6500)}},
                    {{"itype", "CODE"}}});
  const std::vector<std::vector<Value>> units = {
      {text("EA"), text("Each"), number(1)},      {text("M"), text("Metre"), number(1)},
      {text("KG"), text("Kilogram"), number(1)},  {text("BOX"), text("Box of 12"), number(12)},
      {text("BDL"), text("Bundle of 10"), number(10)}, {text("LEN"), text("Stock length"), number(6)}};
  // uom is the unit list plus a PK row; uomnopk holds the same units without it, and both share
  // unitFields.
  std::vector<std::vector<Value>> withPack = units;
  withPack.push_back({text("PK"), text("Pack (quantity per pack)"), number(1)});
  const std::vector<FieldDef> unitFields = {{"UNIT", 'C', 3, 0}, {"DESC", 'C', 30, 0}, {"FACTOR", 'N', 9, 3}};
  tables.push_back({"uom", unitFields, withPack, {{"uom", "UNIT"}}});
  tables.push_back({"uomnopk", unitFields, units, {{"uomnopk", "UNIT"}}});
  tables.push_back({"craneloc",
                    {{"LOC", 'C', 4, 0}, {"DESC", 'C', 30, 0}, {"REGION", 'C', 2, 0}},
                    {{text("DOCK"), text("Quay dock"), text("N1")},
                     {text("YARD"), text("Main stock yard"), text("N2")},
                     {text("WEST"), text("West depot"), text("W1")},
                     {text("SOUT"), text("Southern branch"), text("S1")}},
                    {{"craneloc", "LOC"}}});
  return tables;
}

// Converts FieldDef entries into DBCREATE's array of {name, type, length, decimals}, with the type
// as a one-character string.
Value structureOf(const std::vector<FieldDef>& fields) {
  ValueArray rows;
  for (const auto& f : fields)
    rows.push_back(Value::array({Value::text(f.name), Value::text(std::string(1, f.type)),
                                 Value::integer(f.length), Value::integer(f.decimals)}));
  return Value::array(std::move(rows));
}

void writeTable(const std::string& dir, const LibraryTable& t) {
  // The table path gets .dbf appended, while index files are passed to DBCREATEINDEX without an
  // extension.
  const std::string file = dir + "/" + t.file;
  DBCREATE(Value::text(file + ".dbf"), structureOf(t.fields));
  DBUSEAREA(Value::logical(false), Value(), Value::text(file + ".dbf"), Value(), Value::logical(false));
  for (const auto& row : t.rows) {
    DBAPPEND();
    // FIELDPUT positions are 1-based, so row[0] goes to field 1.
    for (std::size_t i = 0; i < row.size(); ++i) FIELDPUT(Value::integer(static_cast<int64_t>(i + 1)), row[i]);
  }
  for (const auto& index : t.indexes)
    DBCREATEINDEX(Value::text(dir + "/" + index.file), Value::text(index.key));
  // Each table's area is closed before the next table is written.
  DBCLOSEAREA();
}

}  // namespace

bool createLibraryTables(const std::string& dir) {
  bool ok = true;
  // The handler captures ok by reference. For each error it prints the message line, marks the run
  // as failed and returns a default ErrorAnswer.
  rt().errorHandler = [&ok](RuntimeError& e) {
    std::fprintf(stderr, "talvor-demo: %s\n", e.messageLine().c_str());
    ok = false;
    return ErrorAnswer{};
  };
  std::vector<LibraryTable> tables = libraryTables();
  // indexdef is written first, before the tables it describes.
  tables.insert(tables.begin(), indexDefinitions());
  for (const auto& t : tables) {
    writeTable(dir, t);
    // ok is checked only between tables, so a table during which an error occurs is still written
    // to the end before stopping.
    if (!ok) return false;
  }
  return true;
}

}  // namespace talvor::demo
