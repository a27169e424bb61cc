// Fuzz targets over table files: a DBF table read whole, memo texts reached
// through a table, and an NTX file used as an order and checked.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/memory_file_system.h"
#include "fuzz/targets.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/ntx_check.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"

namespace talvor::fuzz {

namespace {

const Value kTrue = Value::logical(true);
const Value kFalse = Value::logical(false);

bool useTable(const char* name) {
  DBUSEAREA(kTrue, Value(), Value::text(name), Value(), kFalse, kFalse);
  return USED().asLogical();
}

Value fieldRow(const char* name, const char* type, int len, int dec = 0) {
  return Value::array({Value::text(name), Value::text(type), Value::integer(len), Value::integer(dec)});
}

// Reads every field of records 1..n, at most `budget` field reads in all.
void readRecords(std::size_t budget) {
  const std::size_t fields = static_cast<std::size_t>(FCOUNT().asDouble());
  const double records = LASTREC().asDouble();
  for (double r = 1; r <= records && budget >= fields; ++r) {
    DBGOTO(Value::integer(static_cast<int64_t>(r)));
    for (std::size_t f = 1; f <= fields; ++f) FIELDGET(Value::integer(static_cast<int64_t>(f)));
    budget -= std::max<std::size_t>(fields, 1);
  }
}

// Steps through the table (in the controlling order, if any) both ways.
void walkBothWays(int steps) {
  DBGOTOP();
  for (int i = 0; i < steps && !EOF_().asLogical(); ++i) DBSKIP();
  DBGOBOTTOM();
  for (int i = 0; i < steps && !BOF().asLogical(); ++i) DBSKIP(Value::integer(-1));
}

}  // namespace

void fuzzDbfTable(const uint8_t* data, std::size_t size) {
  FuzzScope scope;
  scope.files().put("t.dbf", data, size);
  std::vector<uint8_t> memo(1024, 0);
  memo[0] = 2;  // next free block 2; block 1 holds "memo text"
  std::memcpy(&memo[512], "memo text\x1a", 10);
  scope.files().put("t.dbt", std::move(memo));
  rt().settings.deleted = true;
  if (!useTable("t")) return;
  DBSTRUCT();
  readRecords(200000);
  walkBothWays(1000);
}

// The input: one byte with the record count (0..15), then for each record a
// 10-byte and a 4-byte memo reference, then the memo file.
void fuzzDbtMemo(const uint8_t* data, std::size_t size) {
  FuzzScope scope;
  DBCREATE(Value::text("t"), Value::array({fieldRow("NAME", "C", 4), fieldRow("NOTE", "M", 10),
                                           fieldRow("NOTE4", "M", 4)}));
  std::vector<uint8_t>* table = scope.files().bytes("t.dbf");
  if (!table || size < 1) return;
  const std::size_t records = data[0] % 16;
  std::size_t at = 1;
  table->pop_back();  // the end-of-file mark
  for (std::size_t r = 0; r < records && at + 14 <= size; ++r, at += 14) {
    table->push_back(' ');
    table->insert(table->end(), {'n', 'a', 'm', 'e'});
    table->insert(table->end(), data + at, data + at + 14);
  }
  scope.files().put("t.dbt", data + at, size - at);
  if (!useTable("t")) return;
  readRecords(1000);
  // Replace a memo in place and by appending, then read both back.
  const std::string shortText = "short";
  DBGOTO(Value::integer(1));
  FIELDPUT(Value::integer(2), Value::text(shortText));
  FIELDPUT(Value::integer(3), Value::text(std::string(700, 'x')));
  DBCOMMIT();
  readRecords(1000);
}

// The table of the NTX target: the fields that the import's keys name, so that
// its index files are seeds as they stand.
void makeKeyTable() {
  DBCREATE(Value::text("t"), Value::array({fieldRow("MATL_NO", "N", 8), fieldRow("PH1", "C", 2),
                                           fieldRow("PH2", "C", 3), fieldRow("PH3", "C", 4)}));
  if (!useTable("t")) return;
  static const char* ph[] = {"AL", "ST", "CU", "BR"};
  for (int i = 1; i <= 60; ++i) {
    DBAPPEND();
    FIELDPUT(Value::integer(1), Value::integer(100000 + (i * 37) % 50));
    FIELDPUT(Value::integer(2), Value::text(ph[i % 4]));
    FIELDPUT(Value::integer(3), Value::text(i % 3 ? "EXT" : "SHT"));
    FIELDPUT(Value::integer(4), Value::text(std::to_string(6000 + i % 7)));
    if (i % 9 == 0) DBDELETE();
  }
  DBCOMMIT();
}

void fuzzNtxOrder(const uint8_t* data, std::size_t size) {
  FuzzScope scope;
  rt().settings.deleted = true;
  makeKeyTable();
  if (!USED().asLogical()) return;
  scope.files().put("t.ntx", data, size);
  ORDLISTADD(Value::text("t"));
  if (INDEXORD().asDouble() != 0) {
    walkBothWays(200);
    for (const char* key : {"", "1000", "100017", "AL", "STEXT6003", "ZZ"}) DBSEEK(Value::text(key));
    DBSEEK(Value::integer(100020));
    DBSEEK(Value::text("CU"), kTrue);
    DBSEEK(Value::text("AL"), kFalse, kTrue);
    // Key maintenance on the tree as it stands: a changed key and a new record.
    DBGOTO(Value::integer(3));
    FIELDPUT(Value::integer(1), Value::integer(100049));
    FIELDPUT(Value::integer(2), Value::text("ZZ"));
    DBAPPEND();
    FIELDPUT(Value::integer(1), Value::integer(100001));
    DBCOMMIT();
    walkBothWays(200);
    ORDLISTCLEAR();
  }
  if (std::unique_ptr<File> file = fileSystem().open("t.ntx", fmode::Read)) ntx::checkNtx(*file);
}

}  // namespace talvor::fuzz
