/*
 * Checks the semaphore routines GETSEM and SETSEM on a two-row table keyed by CODE, and the
 * working-copy routines IMPDATA and EXPDATA on an orders master and its working table. Each
 * fixture builds its DBF and NTX files, closes them, and registers them with
 * writeIndexDefinitions, so the routines under test must open the tables by alias themselves. The
 * checks cover the returned value, the caller's area being selected again, the table being closed
 * afterwards, and the alerts and notices shown. The multi-process cases fork a child that races
 * for, or holds the lock of, the same row, and pipes order the two processes step by step.
 */
#include "util/semaphores.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "rdd/dbfntx/ntx_check.h"
#include "rdd/file_system.h"
#include "rdd/procedure_helpers.h"
#include "services/conversions.h"
#include "util/library_tables.h"
#include "util/record_helpers.h"

namespace talvor {
namespace {

// Character fields read back padded to their declared width, so comparisons of codes and names go
// through this right trim.
std::string trimmed(const Value& v) { return trimRight(v.asText()); }

// Table semaphor holds CODE (C,10) and SETTING (L,1); record 1 is BACKUPRUN set true and record 2
// is LOCKOUT set false, indexed on CODE and registered under alias SEMAPHOR.
class Semaphores : public LibraryTablesTest {
 protected:
  void SetUp() override {
    LibraryTablesTest::SetUp();
    DBCREATE(Value::text("semaphor"), Value::array({fieldRow("CODE", "C", 10), fieldRow("SETTING", "L", 1)}));
    inFreeArea("semaphor");
    // The append order fixes the record numbers: the child process in
    // SetsemReadsTheSettingUnderItsLock goes straight to record 2 to reach LOCKOUT.
    for (const char* code : {"BACKUPRUN", "LOCKOUT"}) {
      DBAPPEND();
      put(1, Value::text(code));
      put(2, Value::logical(std::string(code) == "BACKUPRUN"));
    }
    DBCREATEINDEX(Value::text("semaphor"), Value::text("CODE"));
    // The table is closed here so that every GETSEM and SETSEM call has to open it by alias, which
    // lets the tests check that they close it again.
    DBCLOSEAREA();
    // The definition row gives alias, table, folder, index file and key; an empty folder means the
    // current one.
    writeIndexDefinitions({{"SEMAPHOR", "semaphor", "", "semaphor", "CODE"}});
  }
};

// Only the exact stored code matches: a trailing blank in the argument, or a prefix such as BACKUP
// that an index seek would land on, reads as false, just like an unknown code.
TEST_F(Semaphores, GetsemComparesTheTrimmedCodeExactly) {
  struct Case {
    const char* code;
    bool setting;
  } cases[] = {{"BACKUPRUN", true}, {"BACKUPRUN ", false}, {"BACKUP", false}, {"LOCKOUT", false}, {"NONE", false}};
  // Area 7 is selected first so that each call can be checked for returning to it rather than
  // leaving the semaphore table selected.
  DBSELECTAREA(Value::integer(7));
  for (const auto& c : cases) {
    EXPECT_EQ(GETSEM(Value::text(c.code)).asLogical(), c.setting) << c.code;
    EXPECT_EQ(currentAreaNumber(), 7);
    EXPECT_EQ(openAreaOf("SEMAPHOR"), 0);
  }
  EXPECT_TRUE(alerts().empty());
}

// SETSEM returns the setting it found, not the one it wrote: the first call finds false and stores
// true, and the second finds that true.
TEST_F(Semaphores, SetsemReturnsTheSettingItReplaced) {
  EXPECT_FALSE(SETSEM(Value::text("LOCKOUT"), Value::logical(true)).asLogical());
  EXPECT_TRUE(GETSEM(Value::text("LOCKOUT")).asLogical());
  EXPECT_TRUE(SETSEM(Value::text("LOCKOUT"), Value::logical(true)).asLogical());
  // LOCK is a prefix of LOCKOUT; the unknown code returns false and must leave LOCKOUT's true
  // untouched, which the next line confirms.
  EXPECT_FALSE(SETSEM(Value::text("LOCK"), Value::logical(false)).asLogical());
  EXPECT_TRUE(GETSEM(Value::text("LOCKOUT")).asLogical());
}

TEST_F(Semaphores, AnUnavailableTableIsAnnounced) {
  // With no definition rows SEMAPHOR cannot be resolved, so GETSEM gives false after an alert and
  // a timed notice.
  writeIndexDefinitions({});
  EXPECT_FALSE(GETSEM(Value::text("BACKUPRUN")).asLogical());
  EXPECT_EQ(alerts(), std::vector<std::string>{"alert Alert: Unable to open SEMAPHOR. Try rebuilding index files."});
  EXPECT_EQ(notices(),
            std::vector<std::string>{"notice Information: Unable to get SEMAPHORE - database unavailable. (2 s)"});
}

// Both processes wait for the same moment, then call SETSEM.
bool setAt(double moment) {
  // Spins on the clock instead of sleeping, so each process calls SETSEM as soon as the shared
  // moment has passed.
  while (systemClock()->now() < moment) {
  }
  return SETSEM(Value::text("LOCKOUT"), Value::logical(true)).asLogical();
}

// Two processes set the same code to true at the same moment in every round:
// exactly one of them finds it false.
TEST_F(Semaphores, SetsemIsATestAndSetBetweenProcesses) {
  // The moment travels between processes as an absolute clock reading, so both must use the real
  // system clock.
  setClock(systemClock());
  // A sanitized build runs 10 rounds instead of 40.
  const int rounds = std::getenv("TALVOR_SANITIZED") ? 10 : 40;
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child keeps only the read end of go: once the parent closes go[1] after the last round,
    // read returns 0 and the loop ends.
    close(go[1]);
    double moment;
    while (read(go[0], &moment, sizeof moment) == sizeof moment) {
      const char result = setAt(moment) ? 't' : 'f';
      (void)!write(done[1], &result, 1);
    }
    // _exit leaves the child without running the test framework's teardown or exit handlers a
    // second time.
    _exit(0);
  }
  close(go[0]);
  close(done[1]);
  for (int round = 0; round < rounds; ++round) {
    // Each round starts from false, so exactly one of the two calls can find false and win.
    SETSEM(Value::text("LOCKOUT"), Value::logical(false));
    // A 5 ms lead gives the child time to read the moment before it arrives.
    const double moment = systemClock()->now() + 0.005;
    ASSERT_EQ(write(go[1], &moment, sizeof moment), static_cast<ssize_t>(sizeof moment));
    const bool mine = setAt(moment);
    char c;
    ASSERT_EQ(read(done[0], &c, 1), 1);
    // Exactly one side must win: if both, or neither, saw false, mine equals the child's result.
    EXPECT_NE(mine, c == 't') << "round " << round;
  }
  close(go[1]);
  int status = 0;
  waitpid(child, &status, 0);
  close(done[0]);
  EXPECT_TRUE(errors.empty());
}

// Another process holds the row locked; while SETSEM retries its lock, the
// other process sets the code and lets go: SETSEM returns what it finds under
// its own lock, not what it saw before.
TEST_F(Semaphores, SetsemReadsTheSettingUnderItsLock) {
  int down[2], up[2];
  ASSERT_EQ(pipe(down), 0);
  ASSERT_EQ(pipe(up), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The child starts from a reset runtime and opens the table shared on its own, so both
    // processes can have it open while it holds the row lock.
    rt().reset();
    DBUSEAREA(Value::logical(false), Value(), Value::text("semaphor"), Value(), Value::logical(true));
    DBGOTO(Value::integer(2));  // LOCKOUT
    // The parent goes on only after reading 'l', so SETSEM is sure to meet the lock.
    char c = RLOCK().asLogical() ? 'l' : 'x';
    (void)!write(up[1], &c, 1);
    (void)!read(down[0], &c, 1);
    FIELDPUT(Value::integer(2), Value::logical(true));
    DBUNLOCK();
    (void)!write(up[1], &c, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(up[0], &c, 1), 1);
  ASSERT_EQ(c, 'l');
  // The clock is handed down[1] and up[0], so the child's write and unlock happen while SETSEM is
  // still retrying its lock.
  setClock(std::make_shared<SignallingClock>(0.2, down[1], up[0]));
  // SETSEM returns true, the setting the child stored while it waited; the false it could have
  // read before locking would make this fail.
  EXPECT_TRUE(SETSEM(Value::text("LOCKOUT"), Value::logical(true)).asLogical());
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {down[0], down[1], up[0], up[1]}) close(fd);
}

// Orders and their working copy: master "orders" (ORDNO, LINE, ITEM, QTY) with
// indexes on ORDNO and ITEM; working table "ordwork" with the same fields and
// RECNO, indexed on ORDNO.
class WorkingCopies : public LibraryTablesTest {
 protected:
  using Row = std::tuple<std::string, int, std::string, int>;  // order, line, item, qty

  // Master records 1 to 6 follow the order of initial; field 5 of ordwork, RECNO, holds the master
  // record number of each copied row.
  void SetUp() override {
    LibraryTablesTest::SetUp();
    const Value fields = Value::array({fieldRow("ORDNO", "C", 6), fieldRow("LINE", "N", 3), fieldRow("ITEM", "C", 10),
                                       fieldRow("QTY", "N", 5)});
    DBCREATE(Value::text("orders"), fields);
    inFreeArea("orders");
    for (const Row& r : initial) append(r);
    DBCREATEINDEX(Value::text("ordno"), Value::text("ORDNO"));
    // The key ITEM+ORDNO makes ITEM an indexed field, so a changed ITEM must move its key in
    // orditem.ntx.
    DBCREATEINDEX(Value::text("orditem"), Value::text("ITEM+ORDNO"));
    DBCLOSEAREA();
    ValueArray work = fields.asArray();
    work.push_back(fieldRow("RECNO", "N", 7));
    DBCREATE(Value::text("ordwork"), Value::array(work));
    inFreeArea("ordwork");
    DBCREATEINDEX(Value::text("ordwork"), Value::text("ORDNO"));
    DBCLOSEAREA();
    // The second ORDERS row has no table name and adds a further index file to the same alias.
    writeIndexDefinitions({{"ORDERS", "orders", "", "ordno", "ORDNO"},
                           {"ORDERS", "", "", "orditem", "ITEM+ORDNO"},
                           {"ORDWORK", "ordwork", "", "ordwork", "ORDNO"}});
  }

  // Writes fields 1 to 4 of the current area and leaves RECNO alone; in ordwork such a row has no
  // master number, and EXPDATA adds it to the master as a new record.
  static void append(const Row& r) {
    DBAPPEND();
    put(1, Value::text(std::get<0>(r)));
    put(2, Value::integer(std::get<1>(r)));
    put(3, Value::text(std::get<2>(r)));
    put(4, Value::integer(std::get<3>(r)));
  }
  // Numeric fields come back as doubles and are cut to int; character fields are right-trimmed so
  // they compare with the Row literals.
  static Row current() {
    return {trimmed(FIELDGET(Value::integer(1))), static_cast<int>(FIELDGET(Value::integer(2)).asDouble()),
            trimmed(FIELDGET(Value::integer(3))), static_cast<int>(FIELDGET(Value::integer(4)).asDouble())};
  }
  // The undeleted master records by record number, read with a fresh open.
  std::map<int, Row> masterRecords() {
    // Closing everything first makes the read go through a fresh open of the file; keying the map
    // by RECNO makes the visiting order irrelevant.
    DBCLOSEALL();
    inFreeArea("orders");
    std::map<int, Row> rows;
    for (DBGOTOP(); !EOF_().asLogical(); DBSKIP())
      if (!DELETED().asLogical()) rows[static_cast<int>(RECNO().asDouble())] = current();
    DBCLOSEALL();
    return rows;
  }
  // The index file is sound and holds exactly one key per undeleted record
  // (deleted records keep their keys, so all records count).
  void expectIndexMatches(const std::string& file, int records) {
    auto f = fileSystem().open(file, fmode::Read | fmode::ShareDenyNone);
    ASSERT_TRUE(f);
    std::set<uint32_t> seen;
    // Record numbers are collected in a set, so a record given two keys would raise keyCount above
    // the number of distinct records.
    const ntx::NtxCheckReport report = ntx::checkNtx(*f, [&](uint32_t r, const uint8_t*, int) { seen.insert(r); });
    f->close();
    EXPECT_TRUE(report.ok) << file;
    EXPECT_EQ(report.keyCount, static_cast<uint64_t>(records)) << file;
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(records)) << file;
  }

  // Orders 100 and 300 stay outside the working copy of order 200, whose master records are 2, 4
  // and 5.
  const std::vector<Row> initial = {{"100", 1, "BOLT", 10}, {"200", 1, "NUT", 5},     {"100", 2, "WASHER", 7},
                                    {"200", 2, "SCREW", 3}, {"200", 3, "BRACKET", 1}, {"300", 1, "RIVET", 9}};
};

TEST_F(WorkingCopies, ImpdataCopiesTheMatchingRecordsWithTheirMasterNumbers) {
  // With DELETED off the loops over ordwork would also visit deleted rows; only the three copies
  // are expected to be found.
  rt().settings.deleted = false;
  DBSELECTAREA(Value::integer(9));
  // Copies the orders records whose order 1 key (ORDNO) matches "200", that is master records 2, 4
  // and 5.
  ASSERT_TRUE(IMPDATA(Value::text("orders"), Value::text("ordwork"), Value::integer(1), Value::text("200")).asLogical());
  EXPECT_EQ(currentAreaNumber(), 9);
  EXPECT_EQ(openAreaOf("ORDERS"), 0);  // opened here, so closed again
  DBSELECTAREA(Value::text("ordwork"));
  std::map<int, Row> copied;
  for (DBGOTOP(); !EOF_().asLogical(); DBSKIP())
    copied[static_cast<int>(FIELDGET(Value::integer(5)).asDouble())] = current();
  EXPECT_EQ(copied, (std::map<int, Row>{{2, initial[1]}, {4, initial[3]}, {5, initial[4]}}));

  // An empty key copies every record from the first key on; a second IMPDATA
  // empties the working table first.
  ASSERT_TRUE(IMPDATA(Value::text("orders"), Value::text("ordwork"), Value::integer(1), Value::text("")).asLogical());
  DBSELECTAREA(Value::text("ordwork"));
  // LASTREC counts deleted records too, so 6 rather than 9 shows that the three earlier copies
  // were removed, not only marked.
  EXPECT_EQ(LASTREC().asDouble(), 6);
}

TEST_F(WorkingCopies, ExpdataWritesChangesAddsAndDeletesBack) {
  ASSERT_TRUE(IMPDATA(Value::text("orders"), Value::text("ordwork"), Value::integer(1), Value::text("200")).asLogical());
  DBSELECTAREA(Value::text("ordwork"));
  // Only order 200 was copied, so seeking it and skipping to EOF visits every working row.
  ASSERT_TRUE(DBSEEK(Value::text("200")).asLogical());
  std::map<int, int> workingRow;  // master record -> working record
  for (; !EOF_().asLogical(); DBSKIP())
    workingRow[static_cast<int>(FIELDGET(Value::integer(5)).asDouble())] = static_cast<int>(RECNO().asDouble());
  DBGOTO(Value::integer(workingRow[2]));
  put(4, Value::integer(50));                       // a change
  put(3, Value::text("LOCKNUT"));                   // ... of an indexed field
  DBGOTO(Value::integer(workingRow[4]));
  DBDELETE();                                       // a deleted row
  DBGOTO(Value::integer(workingRow[5]));
  // No master record 99 exists, so this row is not written back; master record 5 keeps its
  // original values.
  put(5, Value::integer(99));                       // a row whose master record is gone
  append({"200", 4, "PLATE", 2});                   // an added row
  append({"200", 5, "SPARE", 1});                   // added, then deleted
  // A row that is added and then deleted is never written to the master.
  DBDELETE();

  ASSERT_TRUE(EXPDATA(Value::text("ordwork"), Value::text("orders")).asLogical());
  // EXPDATA leaves SET DELETED on.
  EXPECT_TRUE(rt().settings.deleted);
  std::map<int, Row> expected;
  for (int i = 0; i < 6; ++i) expected[i + 1] = initial[static_cast<std::size_t>(i)];
  // Record 2 carries both changes, record 4 is gone, and PLATE becomes record 7 because it is
  // appended after the six originals.
  expected[2] = {"200", 1, "LOCKNUT", 50};
  expected.erase(4);
  expected[7] = {"200", 4, "PLATE", 2};
  EXPECT_EQ(masterRecords(), expected);
  // Seven keys in each index: deleted record 4 keeps its key, and record 2 has one key under
  // LOCKNUT rather than a second one.
  expectIndexMatches("ordno.ntx", 7);
  expectIndexMatches("orditem.ntx", 7);
  EXPECT_TRUE(errors.empty());
}

// Another process holds the lock of master record 2: that row is not written,
// the others are.
TEST_F(WorkingCopies, ExpdataSkipsARowWhoseMasterRecordIsLockedElsewhere) {
  ASSERT_TRUE(IMPDATA(Value::text("orders"), Value::text("ordwork"), Value::integer(1), Value::text("200")).asLogical());
  DBSELECTAREA(Value::text("ordwork"));
  // Every working row, records 2, 4 and 5 of the master, gets QTY 77, so each row written back can
  // be seen.
  for (DBGOTOP(); !EOF_().asLogical(); DBSKIP()) put(4, Value::integer(77));
  int locked[2], release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  if (child == 0) {
    rt().reset();
    DBUSEAREA(Value::logical(false), Value(), Value::text("orders"), Value(), Value::logical(true));
    DBGOTO(Value::integer(2));
    // The child locks master record 2 in a shared open and reports 'l' before the parent starts
    // EXPDATA.
    char c = RLOCK().asLogical() ? 'l' : 'x';
    (void)!write(locked[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(locked[0], &c, 1), 1);
  ASSERT_EQ(c, 'l');
  // EXPDATA still returns true although one row could not be written.
  ASSERT_TRUE(EXPDATA(Value::text("ordwork"), Value::text("orders")).asLogical());
  // The fixture clock records 101 pauses of 0.2 s, 20.2 s, which matches one lock attempt on
  // record 2 that gave up.
  EXPECT_NEAR(clock_->slept, 101 * 0.2, 1e-6);  // one RECLOCK(2) gave up
  // The child is let go only after EXPDATA has finished, so it holds the lock for the whole
  // export.
  c = 'r';
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  const std::map<int, Row> rows = masterRecords();
  // Record 2 keeps its original QTY of 5, while records 4 and 5 took the 77 from the working copy.
  EXPECT_EQ(std::get<3>(rows.at(2)), 5);
  EXPECT_EQ(std::get<3>(rows.at(4)), 77);
  EXPECT_EQ(std::get<3>(rows.at(5)), 77);
  for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace talvor
