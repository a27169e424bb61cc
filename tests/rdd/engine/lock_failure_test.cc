// Locks that fail for a reason other than another user's lock, injected under
// the engine: each raises "Lock Failure" instead of passing for a refusal, or
// spinning, or letting the operation run unlocked. Also the index build's
// scratch files, which reach the disk through the same file system.
#include <gtest/gtest.h>

#include <string>

#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/fault_file_system.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"
#include "support/scratch_folder_test.h"

namespace talvor {
namespace {

constexpr int kNoLocks = 36;  // the lock service has no locks to give

class LockFailure : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    rt().errorHandler = [this](RuntimeError& e) {
      errors.push_back(e);
      ErrorAnswer a;
      if (retries > 0) {
        --retries;
        a.action = Answer::Retry;
      }
      return a;
    };
    DBCREATE(Value::text("t"), Value::array({fieldRow("CODE", "C", 4), fieldRow("NOTE", "M", 10)}));
    DBUSEAREA(Value::logical(false), Value(), Value::text("t"), Value(), Value::logical(false));
    for (const char* code : {"BBBB", "AAAA", "CCCC"}) {
      DBAPPEND();
      FIELDPUT(Value::integer(1), Value::text(code));
    }
    DBCREATEINDEX(Value::text("code"), Value::text("CODE"));
    DBCLOSEAREA();
    setFileSystem(&faults);
    DBUSEAREA(Value::logical(false), Value(), Value::text("t"), Value(), Value::logical(true));
    ASSERT_TRUE(USED().asLogical());
  }
  void TearDown() override {
    faults.clear();
    ScratchFolderTest::TearDown();
    setFileSystem(nullptr);
  }
  void expectLockFailure(const RuntimeError& e, const char* file) {
    EXPECT_EQ(e.genCode, 41);
    EXPECT_EQ(e.subCode, 1038);
    EXPECT_EQ(e.description, "Lock Failure");
    EXPECT_EQ(e.osCode, kNoLocks);
    EXPECT_NE(e.fileName.find(file), std::string::npos) << e.fileName;
    EXPECT_TRUE(e.canRetry);
  }

  FaultFileSystem faults{fileSystem()};
  std::vector<RuntimeError> errors;
  int retries = 0;
};

TEST_F(LockFailure, TheAppendLockWaitsForOthersButRaisesAPersistentError) {
  faults.add({FileCall::Lock, ".dbf", 1, true, -1, kNoLocks});
  retries = 2;
  DBAPPEND();
  ASSERT_EQ(errors.size(), 3u) << "asked again on each retry answer, and no more";
  expectLockFailure(errors[0], "t.dbf");
  EXPECT_TRUE(NETERR().asLogical());
  faults.clear();
  EXPECT_EQ(LASTREC().asDouble(), 3);

  // A refusal by another lock is waited out without an error.
  faults.add({FileCall::Lock, ".dbf", 1, false, -1, oserr::LockViolation});
  DBAPPEND();
  EXPECT_FALSE(NETERR().asLogical());
  EXPECT_EQ(LASTREC().asDouble(), 4);
  EXPECT_EQ(errors.size(), 3u);
}

TEST_F(LockFailure, ARecordOrFileLockFailingForAnotherReasonRaisesInsteadOfPassingForARefusal) {
  DBGOTO(Value::integer(2));
  faults.add({FileCall::Lock, ".dbf", 1, false, -1, kNoLocks});
  EXPECT_FALSE(RLOCK().asLogical());
  ASSERT_EQ(errors.size(), 1u);
  expectLockFailure(errors[0], "t.dbf");
  faults.add({FileCall::Lock, ".dbf", 1, false, -1, kNoLocks});
  retries = 1;
  EXPECT_TRUE(FLOCK().asLogical()) << "a retry answer asks again";
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(LockFailure, TheIndexLockIsNeverSkipped) {
  ORDLISTADD(Value::text("code"));
  // Asked again after a retry answer: the seek then runs under the lock.
  faults.add({FileCall::Lock, ".ntx", 1, false, -1, kNoLocks});
  retries = 1;
  EXPECT_TRUE(DBSEEK(Value::text("BBBB")).asLogical());
  ASSERT_EQ(errors.size(), 1u);
  expectLockFailure(errors[0], "code.ntx");

  // Given up: the seek, the navigation and the key update do not run unlocked.
  faults.add({FileCall::Lock, ".ntx", 1, true, -1, kNoLocks});
  const int before = faults.calls(FileCall::Read);
  EXPECT_FALSE(DBSEEK(Value::text("CCCC")).asLogical());
  EXPECT_EQ(errors.size(), 2u);
  DBGOTOP();
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(faults.calls(FileCall::Read), before) << "no index page was read without the lock";
  DBGOTO(Value::integer(1));
  ASSERT_TRUE(RLOCK().asLogical());
  FIELDPUT(Value::integer(1), Value::text("DDDD"));
  DBUNLOCK();
  EXPECT_EQ(errors.size(), 4u) << "the key update reports that it could not run";
  expectLockFailure(errors.back(), "code.ntx");
}

// An empty memo is read under the shared memo lock like any other.
TEST_F(LockFailure, AnEmptyMemoIsReadUnderTheMemoLock) {
  faults.add({FileCall::Lock, ".dbt", 1, true, -1, kNoLocks});
  FIELDGET(Value::integer(2));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subCode, 1010);
  EXPECT_NE(errors[0].fileName.find("t.dbt"), std::string::npos);
}

TEST_F(LockFailure, IndexBuildScratchFilesMeetFaultsToo) {
  DBCLOSEAREA();
  DBUSEAREA(Value::logical(false), Value(), Value::text("t"), Value(), Value::logical(false));
  for (int i = 0; i < 3000; ++i) {
    DBAPPEND();
    FIELDPUT(Value::integer(1), Value::text(std::to_string(i * 7 % 3000)));
  }
  rt().settings.indexSortBudget = 8 * 1024;
  faults.add({FileCall::Write, ".tmp", 2, false, -1, 112});
  DBCREATEINDEX(Value::text("spill"), Value::text("CODE"));
  EXPECT_EQ(faults.fired(), 1);
  EXPECT_EQ(INDEXORD().asDouble(), 0) << "a build whose scratch file failed makes no order";

  faults.add({FileCall::Create, ".tmp", 1, true});
  int fatal = 0;
  rt().fatalHook = [&](int code, const std::string& text) {
    fatal = code;
    EXPECT_EQ(text, "Cannot create temp file");
  };
  EXPECT_THROW(DBCREATEINDEX(Value::text("spill"), Value::text("CODE")), ProgramExit);
  EXPECT_EQ(fatal, 9000);
}

}  // namespace
}  // namespace talvor
