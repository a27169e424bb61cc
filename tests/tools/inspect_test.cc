// talvor-inspect and talvor-demo as users run them: arguments, the index check
// against its table, a table held by another process, and the rows of every
// table read back by Debian's python3-dbfread with the same values.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/temp_dir.h"
#include "support/table_peer.h"
#include "rdd/db_commands.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"

namespace talvor {
namespace {

// Runs talvor-demo and talvor-inspect as shell commands in a temporary folder, with standard
// output and error sent to out.txt and err.txt there, and checks their exit codes and texts. Most
// tests first build and import the demo tables. One then changes a table byte so that the index
// check fails. One holds a table open through a TablePeer. Another writes an extra memo table
// through the runtime and has a Python script compare every table's CSV with dbfread's reading.
const std::string kTools = TALVOR_BINARY_DIR "/tools/";

// Each run overwrites out.txt and err.txt, so a test reads them before the next run; the result is
// -1 when the shell did not exit normally, for example when a signal killed it.
int run(const ScopedTempDir& dir, const std::string& command) {
  const int status = std::system(("cd '" + dir.path() + "' && " + command + " </dev/null >out.txt 2>err.txt").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int inspect(const ScopedTempDir& dir, const std::string& args) { return run(dir, kTools + "talvor-inspect " + args); }

// Builds demo tables of 30 rows and imports them with no user interface; err.txt is shown when the
// import fails.
void importedDemo(const ScopedTempDir& dir) {
  ASSERT_EQ(run(dir, kTools + "talvor-demo . --rows 30"), 0);
  ASSERT_EQ(run(dir, "TALVOR_UI=none " + kTools + "talvor-import"), 0) << dir.read("err.txt");
}


TEST(Tools, ArgumentsHelpVersionAndUsageErrors) {
  ScopedTempDir dir;
  ASSERT_EQ(run(dir, kTools + "talvor-demo data --rows 3"), 0);
  const auto before = dir.files();
  struct Case {
    std::string command;
    int code;
    const char* out;
    const char* err;
  };
  // An empty out or err means that stream must stay empty; otherwise it must contain the text. The
  // plain 'data' case ends with 1 because the first run already filled data.
  const Case cases[] = {
      {"talvor-demo --help", 0, "usage: talvor-demo DIR [--rows N] [--seed S] [--force]", ""},
      {"talvor-demo --version", 0, "talvor-demo 1.0\n", ""},
      {"talvor-demo data", 1, "", "data already holds tables"},
      {"talvor-demo other --rows abc", 2, "", "--rows takes a whole number of 0 or more, not 'abc'"},
      {"talvor-demo other --seed", 2, "", "--seed needs a number"},
      {"talvor-demo other --bogus", 2, "", "unknown option '--bogus'"},
      {"talvor-demo", 2, "", "no folder given"},
      {"talvor-inspect --help", 0, "talvor-inspect check INDEX.ntx [--table TABLE.dbf]", ""},
      {"talvor-inspect --version", 0, "talvor-inspect 1.0\n", ""},
      {"talvor-inspect rows data/zalf.dbf --limit abc", 2, "", "--limit takes a whole number"},
      {"talvor-inspect rows data/zalf.dbf --fields NOPE", 2, "", "data/zalf.dbf has no field NOPE"},
      {"talvor-inspect count data/zalf.dbf --csv", 2, "", "'--csv' is not an option of count"},
      {"talvor-inspect list data/zalf.dbf", 2, "", "unknown command 'list'"},
      {"talvor-inspect check data/zalf.dbf", 1, "", "data/zalf.dbf: not an index file"},
      {"talvor-inspect count data/zalf.txt", 1, "", "not a valid table"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(dir, kTools + c.command), c.code) << c.command << "\n" << dir.read("err.txt");
    const std::string out = dir.read("out.txt");
    const std::string err = dir.read("err.txt");
    EXPECT_TRUE(*c.out ? out.find(c.out) != std::string::npos : out.empty()) << c.command << "\n" << out;
    EXPECT_TRUE(*c.err ? err.find(c.err) != std::string::npos : err.empty()) << c.command << "\n" << err;
    // No case may leave the folder different from what files() reported after the first run;
    // out.txt and err.txt already existed then.
    EXPECT_TRUE(dir.files() == before) << c.command;
  }
  // --force lets the demo write into the folder that the plain case refused.
  EXPECT_EQ(run(dir, kTools + "talvor-demo data --rows 3 --force"), 0) << dir.read("err.txt");
}

TEST(Tools, IndexCheckComparesTheIndexWithItsTable) {
  ScopedTempDir dir;
  importedDemo(dir);
  EXPECT_EQ(inspect(dir, "check pricesku.ntx --table pricesku.dbf"), 0) << dir.read("out.txt");
  EXPECT_NE(dir.read("out.txt").find("every record's key present once, no key without its record\nTABLE OK\n"),
            std::string::npos);
  // Record 2's MATL_NO changed behind the index's back (its first digit).
  std::string table = dir.read("pricesku.dbf");
  // A .dbf header keeps its own length at bytes 8-9 and the record length at 10-11, little-endian:
  // bytes 0x41 0x01 give 0x141, that is 321.
  const std::size_t header = static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8;
  const std::size_t length = static_cast<unsigned char>(table[10]) | static_cast<unsigned char>(table[11]) << 8;
  ASSERT_EQ(run(dir, kTools + "talvor-inspect struct pricesku.dbf"), 0);
  const std::string fields = dir.read("out.txt");
  ASSERT_EQ(fields.rfind("MATL_NO", 0), 0u) << "MATL_NO is expected first:\n" << fields;
  // Record 2 starts one record length past the header, and its first byte is the deletion flag, so
  // +1 lands on MATL_NO, the first field; leading blanks are skipped to reach a digit.
  std::size_t digit = header + length + 1;
  while (table[digit] == ' ') ++digit;
  // Swapping 9 for 8, and anything else for 9, always changes the character, so the key the index
  // holds no longer matches the record.
  table[digit] = table[digit] == '9' ? '8' : '9';
  std::ofstream(dir.path() + "/pricesku.dbf", std::ios::binary) << table;
  EXPECT_EQ(inspect(dir, "check pricesku.ntx --table pricesku.dbf"), 1);
  const std::string out = dir.read("out.txt");
  EXPECT_NE(out.find("  mismatch: record 2 is indexed as \""), std::string::npos) << out;
  EXPECT_NE(out.find("TABLE MISMATCH\n"), std::string::npos) << out;
}

TEST(Tools, ATableHeldByAnotherProcessIsSaidToBeInUse) {
  ScopedTempDir dir;
  importedDemo(dir);
  int code = 0;
  {
    // The peer opens mat exclusively and ends when the block closes, before the checks, so the
    // exit code is captured inside the block.
    TablePeer mat("mat", false, false);
    ASSERT_TRUE(mat.opened());
    code = inspect(dir, "rows mat.dbf");
  }
  EXPECT_EQ(code, 1);
  EXPECT_NE(dir.read("err.txt").find("talvor-inspect: mat.dbf is in use by another process (OS code 32)\n"),
            std::string::npos)
      << dir.read("err.txt");
}

// A table with a memo field, blanks of every kind, and texts that need CSV
// quoting or escaping; record 3 deleted.
void writeMemoTable() {
  // Resetting before and after keeps this table's work area out of the rest of the test.
  rt().reset();
  // Each field is the array {name, type, length, decimals} that DBCREATE takes.
  auto field = [](const char* name, const char* type, int length, int decimals) {
    return Value::array({Value::text(name), Value::text(type), Value::integer(length), Value::integer(decimals)});
  };
  DBCREATE(Value::text("notes"), Value::array({field("NAME", "C", 12, 0), field("NOTE", "M", 10, 0),
                                              field("QTY", "N", 8, 2), field("WHEN", "D", 8, 0),
                                              field("OK", "L", 1, 0)}),
           Value::text("DBFDBT"));
  DBUSEAREA(Value::logical(false), Value::text("DBFDBT"), Value::text("notes"), Value(), Value::logical(false),
            Value::logical(false));
  // WHEN and OK are never written, so every record is blank there; row 4 is blank in every field.
  const struct {
    const char* name;
    std::string note;
    bool qty;
  } rows[] = {
      {"plain", "a short note", true},
      {"comma, \"quote\"", "line one\r\nline two, with \"quotes\"\ttab", false},
      {"deleted", "gone", true},
      {"", "", false},
      {"long", std::string(700, 'x') + " end", true},
  };
  int r = 0;
  for (const auto& row : rows) {
    ++r;
    DBAPPEND();
    FIELDPUT(Value::integer(1), Value::text(row.name));
    FIELDPUT(Value::integer(2), Value::text(row.note));
    // QTY is set only on rows 1, 3 and 5, as 1.25, 3.75 and 6.25; the other rows keep a blank
    // number.
    if (row.qty) FIELDPUT(Value::integer(3), Value::real(r * 1.25));
    // r counts from 1, so the 'deleted' row is the one marked deleted.
    if (r == 3) DBDELETE();
  }
  DBCLOSEALL();
  rt().reset();
}

// Compares talvor-inspect's CSV of a table with what dbfread reads from it:
// the same records (deleted ones aside) and the same values field by field.
constexpr const char* kCompareScript = R"PY(
import csv, sys
from dbfread import DBF
table, ours = sys.argv[1], sys.argv[2]
dbf = DBF(table, encoding='latin-1')
types = {f.name: f.type for f in dbf.fields}
with open(ours, newline='', encoding='latin-1') as f:
    rows = [r for r in csv.DictReader(f) if r['DELETED'] != '*']
records = list(dbf)
problems = []
if len(rows) != len(records):
    problems.append('%d rows, dbfread %d' % (len(rows), len(records)))
def same(t, mine, theirs):
    if theirs is None or theirs == '':
        return mine == ''
    if t in 'NFIB':
        return mine != '' and abs(float(mine) - float(theirs)) <= 1e-9 * max(1.0, abs(float(theirs)))
    if t == 'D':
        return mine == theirs.strftime('%Y%m%d')
    if t == 'L':
        return mine == ('T' if theirs else 'F')
    return mine.rstrip(' ') == theirs.rstrip(' ')
for n, (mine, theirs) in enumerate(zip(rows, records), 1):
    for name, value in theirs.items():
        if not same(types[name], mine[name], value):
            problems.append('row %d %s: ours %r, dbfread %r' % (n, name, mine[name], value))
print('\n'.join(problems[:10]))
sys.exit(1 if problems else 0)
)PY";

// kCompareScript drops the CSV rows marked '*' in DELETED, since dbfread leaves deleted records
// out when it iterates, and then compares each field by its type.
TEST(Tools, DbfreadReadsTheSameRecordsAndValuesAsRowsCsv) {
  ScopedTempDir dir;
  importedDemo(dir);
  writeMemoTable();
  std::ofstream(dir.path() + "/compare.py") << kCompareScript;
  int tables = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().extension() != ".dbf") continue;
    const std::string name = entry.path().filename().string();
    ++tables;
    ASSERT_EQ(inspect(dir, "rows " + name + " --csv"), 0) << name << "\n" << dir.read("err.txt");
    // The CSV is moved aside because the script's run writes its list of problems over out.txt.
    std::filesystem::rename(dir.path() + "/out.txt", dir.path() + "/ours.csv");
    EXPECT_EQ(run(dir, "/usr/bin/python3 compare.py " + name + " ours.csv"), 0) << name << "\n" << dir.read("out.txt")
                                                                               << dir.read("err.txt");
  }
  // Requiring at least 14 keeps the loop from passing when it finds too few .dbf files.
  EXPECT_GE(tables, 14);

  // The memo table's texts as rows and dbt show them.
  ASSERT_EQ(inspect(dir, "rows notes.dbf --fields name,note"), 0) << dir.read("err.txt");
  const std::string rows = dir.read("out.txt");
  EXPECT_NE(rows.find("  RECNO  NAME         NOTE\n"), std::string::npos) << rows;
  // NAME is cut to its 12 characters, 'comma, "quot', and the memo's control bytes appear as \xHH
  // escapes.
  EXPECT_NE(rows.find("      2  comma, \"quot line one\\x0D\\x0Aline two, with \"quotes\"\\x09tab\n"),
            std::string::npos)
      << rows;
  // The * after the record number marks record 3 as deleted; rows lists it even though the CSV
  // comparison leaves it out.
  EXPECT_NE(rows.find("      3* deleted      gone\n"), std::string::npos) << rows;
  ASSERT_EQ(inspect(dir, "dbt notes.dbt"), 0);
  // 'a short note' is 12 bytes and, as the first memo written, sits in block 1.
  EXPECT_NE(dir.read("out.txt").find("block 1: 12 bytes: a short note\n"), std::string::npos) << dir.read("out.txt");
}

}  // namespace
}  // namespace talvor
