/*
 * Tests CHKSTRU1X, which here adds a four-character COLOUR field to prod. The fixture writes prod
 * with memos and two deleted records, then builds expect the ordinary way: it creates the extended
 * structure and appends prod into it. A correct upgrade therefore leaves prod.dbf and prod.dbt
 * byte-identical to expect's files, with no zztemp files left behind. The tests cover a clean run
 * and its repeat, injected file faults followed by a rerun, and a refusal while a forked process
 * holds prod open.
 */
#include "app/structure_upgrade.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rdd/db_commands.h"
#include "rdd/fault_file_system.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"
#include "support/scratch_folder_test.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

// "prod": CODE, NOTE (memo), PRICE; five records, the second and fourth deleted.
// SET DELETED is on, as in the program, so the deleted records are passed over.
// Errors are collected; a sharing refusal sets NETERR as the program's handler does.
class StructureUpgrade : public CollectingErrorsTest {
 protected:
  void SetUp() override {
    CollectingErrorsTest::SetUp();
    rt().settings.deleted = true;  // as the program runs
    rt().errorHandler = [this](RuntimeError& e) {
      errors.push_back(e);
      if (e.genCode == gen::Open && e.osCode == 32) rt().netErr = true;
      return ErrorAnswer{};
    };
    DBCREATE(Value::text("prod"), structure());
    DBUSEAREA(Value::logical(false), Value(), Value::text("prod"));
    for (int i = 1; i <= 5; ++i) {
      DBAPPEND();
      FIELDPUT(Value::integer(1), Value::text("P" + std::to_string(i)));
      // Record i's note is i * 200 copies of one letter plus " note i", so records 1, 3 and 5 hold
      // 207, 607 and 1007 characters, the lengths the dbfread check expects; records 2 and 4 are
      // then deleted.
      FIELDPUT(Value::integer(2), Value::text(std::string(i * 200, char('a' + i)) + " note " + std::to_string(i)));
      FIELDPUT(Value::integer(3), Value::real(i * 1.25, 5, 2));
      if (i % 2 == 0) DBDELETE();
    }
    DBCLOSEALL();
    // What the upgrade must produce, made the plain way.
    ValueArray extended = structure().asArray();
    extended.push_back(fieldRow("COLOUR", "C", 4));
    DBCREATE(Value::text("expect"), Value::array(extended));
    DBUSEAREA(Value::logical(false), Value(), Value::text("expect"));
    __DBAPP(Value::text("prod"));
    DBCLOSEALL();
    original_ = fileBytes("prod.dbf");
  }
  static Value structure() {
    return Value::array({fieldRow("CODE", "C", 6), fieldRow("NOTE", "M", 10), fieldRow("PRICE", "N", 8, 2)});
  }
  static void upgrade() {
    // Asks for COLOUR with the same type and width as the row added to expect's structure.
    CHKSTRU1X(Value::text("prod"), Value::text("COLOUR"), Value::text("C"), Value::integer(4), Value::integer(0));
  }
  void expectUpgraded() {
    EXPECT_TRUE(fileBytes("prod.dbf") == fileBytes("expect.dbf"));
    EXPECT_TRUE(fileBytes("prod.dbt") == fileBytes("expect.dbt"));
    EXPECT_FALSE(fs::exists("zztemp.dbf"));
    EXPECT_FALSE(fs::exists("zztemp.dbt"));
  }
  std::string original_;
};

TEST_F(StructureUpgrade, AddsTheFieldKeepingUndeletedRecordsAndTheirMemos) {
  DBUSEAREA(Value::logical(false), Value(), Value::text("expect"));
  upgrade();
  EXPECT_FALSE(USED().asLogical());  // the caller's tables are closed too
  expectUpgraded();
  EXPECT_TRUE(errors.empty());
  // The optional dbfread pass reads prod with an outside library: only P1, P3 and P5 remain, each
  // memo keeps its full length and ending, and COLOUR is empty.
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) GTEST_SKIP() << "no dbfread";
  const std::string script =
      "/usr/bin/python3 -c \"import dbfread\n"
      "for r in dbfread.DBF('prod.dbf'):\n"
      "  print(r['CODE'], len(r['NOTE']), r['NOTE'][-7:], r['PRICE'], repr(r['COLOUR']))\" > out.txt";
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_EQ(fileBytes("out.txt"), "P1 207  note 1 1.25 ''\nP3 607  note 3 3.75 ''\nP5 1007  note 5 6.25 ''\n");

  // A second call finds the field and changes nothing.
  const std::string upgraded = fileBytes("prod.dbf");
  upgrade();
  EXPECT_TRUE(fileBytes("prod.dbf") == upgraded);
}

TEST_F(StructureUpgrade, AFailedCopyLosesNothingAndARerunFinishesTheJob) {
  fs::copy_file("prod.dbf", "orig.dbf");
  fs::copy_file("prod.dbt", "orig.dbt");
  // withFault injects one fault and limit caps the size of files ending with limited;
  // tableUntouched marks the cases expected to fail before prod.dbf changes.
  struct Case {
    const char* name;
    bool withFault;
    Fault fault;
    uint64_t limit;  // a full disk for files ending with `limited` at this size
    const char* limited;
    bool tableUntouched;
  } cases[] = {
      {"table cannot be created", true, Fault{FileCall::Create, "prod.dbf", 1, true, -1, 5}, 0, "", true},
      {"disk full in the data file", false, {}, 100, "prod.dbf", false},
      {"disk full in the memo file", false, {}, 1500, "prod.dbt", false},
      {"zztemp cannot be written", true, Fault{FileCall::Write, "zztemp.dbt", 1, true, -1, 112}, 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The faulty file system wraps the real one and is installed only for the first call, so the
    // rerun works on the disk as the failure left it.
    FaultFileSystem faults(fileSystem());
    if (c.withFault) faults.add(c.fault);
    if (c.limit) faults.limitFileSize(c.limit, c.limited);
    setFileSystem(&faults);
    upgrade();
    setFileSystem(nullptr);
    if (c.withFault) {
      // fired() shows the fault was actually reached, so the case tests the failure it names.
      EXPECT_GT(faults.fired(), 0);
    }
    EXPECT_FALSE(errors.empty());
    if (c.tableUntouched) EXPECT_TRUE(fileBytes("prod.dbf") == original_);
    else EXPECT_TRUE(fs::exists("zztemp.dbf"));  // the only whole copy is kept
    errors.clear();
    upgrade();
    expectUpgraded();
    EXPECT_TRUE(errors.empty());
    // prod is restored from the saved copies so each case starts from the same files.
    fs::copy_file("orig.dbf", "prod.dbf", fs::copy_options::overwrite_existing);
    fs::copy_file("orig.dbt", "prod.dbt", fs::copy_options::overwrite_existing);
  }
}

TEST_F(StructureUpgrade, RefusesThroughTheOpenErrorWhileAnotherProcessHasTheTable) {
  // The child opens prod in a fresh runtime, signals on ready and then blocks on release, so prod
  // stays open in another process for the whole of the parent's upgrade.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    rt().reset();
    DBUSEAREA(Value::logical(false), Value(), Value::text("prod"), Value(), Value::logical(true));
    char c = 'o';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit ends the child without running the test framework's teardown or exit handlers.
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  upgrade();
  c = 'r';
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  // Exactly one open error with OS code 32 is expected, and prod must be neither changed nor
  // copied to zztemp.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, gen::Open);
  EXPECT_EQ(errors[0].osCode, 32);
  EXPECT_TRUE(fileBytes("prod.dbf") == original_);
  EXPECT_FALSE(fs::exists("zztemp.dbf"));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace talvor
