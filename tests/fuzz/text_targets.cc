// Fuzz targets over text exports: the delimited import of a CSV file into a
// table, and the raw reader with the typed transfer of a text export.
#include <string>

#include "app/dataimp.h"
#include "fuzz/memory_file_system.h"
#include "fuzz/targets.h"
#include "rdd/db_commands.h"
#include "rdd/delim_commands.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"

namespace talvor::fuzz {

namespace {

// One row of a DBCREATE structure: name, type, length and decimals.
Value fieldRow(const char* name, const char* type, int len, int dec = 0) {
  return Value::array({Value::text(name), Value::text(type), Value::integer(len), Value::integer(dec)});
}

// A table of every kind of field the exports fill.
void makeTargetTable() {
  // Made in the memory file system that FuzzScope installs, with a 300-wide character field and a
  // memo among the types.
  DBCREATE(Value::text("t"),
           Value::array({fieldRow("CODE", "C", 10), fieldRow("PRICE", "N", 10, 2), fieldRow("QTY", "N", 6),
                         fieldRow("VALID", "D", 8), fieldRow("ACTIVE", "L", 1), fieldRow("WIDE", "C", 300),
                         fieldRow("NOTE", "M", 10), fieldRow("RATE", "N", 8, 4)}));
}

void readEveryRecord() {
  const int fields = static_cast<int>(FCOUNT().asDouble());
  DBGOTOP();
  // Stops after 5000 records, so an input that makes the table appear endless cannot hang the
  // target; DBSKIP runs after each record's fields are read.
  for (int n = 0; n < 5000 && !EOF_().asLogical(); ++n, DBSKIP())
    for (int f = 1; f <= fields; ++f) FIELDGET(Value::integer(f));
}

}  // namespace

void fuzzDelimitedImport(const uint8_t* data, std::size_t size) {
  FuzzScope scope;
  makeTargetTable();
  scope.files().put("in.csv", data, size);
  // The table is opened after in.csv is in place, and the delimited import then appends into that
  // open area.
  DBUSEAREA(Value::logical(true), Value(), Value::text("t"), Value(), Value::logical(false), Value::logical(false));
  __DBDELIM(Value::logical(false), Value::text("in.csv"), Value(), Value::array(), Value(), Value(), Value(), Value(),
            Value::logical(false));
  readEveryRecord();
}

void fuzzRawReader(const uint8_t* data, std::size_t size) {
  FuzzScope scope;
  makeTargetTable();
  ValueArray staging;
  // A staging table data1 of 93 character fields, F1 to F93, 30 wide each, is present while
  // DATAIMP runs.
  for (int i = 1; i <= 93; ++i) staging.push_back(fieldRow(("F" + std::to_string(i)).c_str(), "C", 30));
  DBCREATE(Value::text("data1"), Value::array(std::move(staging)));
  scope.files().put("in.txt", data, size);
  // Fixed date settings keep the typed transfer reading dates the same way for every input.
  rt().settings.dateFormat = "dd/mm/yy";
  rt().settings.epoch = 1950;
  DATAIMP("in.txt", "t", "", 0);
  // t is opened afterwards to read whatever the transfer left in it.
  DBUSEAREA(Value::logical(true), Value(), Value::text("t"), Value(), Value::logical(false), Value::logical(false));
  readEveryRecord();
}

}  // namespace talvor::fuzz
