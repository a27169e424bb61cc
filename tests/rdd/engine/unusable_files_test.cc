// Files the engine cannot use: a named pipe where a table, an index or an export
// should be is refused at once with its Open error, and an index file that cannot
// be created (or written whole) raises its error and leaves no index behind that
// looks sound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "rdd/db_commands.h"
#include "rdd/dbfntx/ntx_check.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/delim_commands.h"
#include "rdd/table_ops.h"
#include "rdd/fault_file_system.h"
#include "services/runtime.h"
#include "support/scratch_folder_test.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

class UnusableFiles : public CollectingErrorsTest {
 protected:
  void SetUp() override {
    CollectingErrorsTest::SetUp();
    // An open that blocks would hang the test: end it instead.
    alarm(20);
  }
  void TearDown() override {
    alarm(0);
    setFileSystem(nullptr);
    CollectingErrorsTest::TearDown();
  }
  void tableWithRecords(int count) {
    DBCREATE(Value::text("t"), Value::array({fieldRow("CODE", "C", 4)}));
    DBUSEAREA(Value::logical(false), Value(), Value::text("t"), Value(), Value::logical(false), Value::logical(false));
    for (int i = 0; i < count; ++i) {
      DBAPPEND();
      FIELDPUT(Value::integer(1), Value::text("k" + std::to_string(i)));
    }
    DBCOMMIT();
  }
  void expectOneError(int genCode, int subCode, const char* file, int osCode) {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].genCode, genCode);
    EXPECT_EQ(errors[0].subCode, subCode);
    EXPECT_EQ(fs::path(errors[0].fileName).filename(), file) << errors[0].fileName;
    EXPECT_EQ(errors[0].osCode, osCode);
  }
};

TEST_F(UnusableFiles, NamedPipesAreRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo("pipe.csv", 0644), 0);
  ASSERT_EQ(mkfifo("pipe.ntx", 0644), 0);
  ASSERT_EQ(mkfifo("pipe.dbf", 0644), 0);

  tableWithRecords(2);
  __DBDELIM(Value::logical(false), Value::text("pipe.csv"), Value(), Value::array(), Value(), Value(), Value(),
            Value(), Value::logical(false));
  expectOneError(21, 1001, "pipe.csv", oserr::NotSupported);
  EXPECT_EQ(LASTREC().asDouble(), 2);

  errors.clear();
  ORDLISTADD(Value::text("pipe"));
  expectOneError(21, 1003, "pipe.ntx", oserr::NotSupported);

  errors.clear();
  DBUSEAREA(Value::logical(true), Value(), Value::text("pipe"), Value(), Value::logical(false), Value::logical(false));
  expectOneError(21, 1001, "pipe.dbf", oserr::NotSupported);

  // Creating over a pipe is refused as well, and the pipe stays a pipe.
  EXPECT_EQ(fileSystem().create("pipe.ntx"), nullptr);
  EXPECT_EQ(fileSystem().lastError(), oserr::NotSupported);
  EXPECT_TRUE(fs::is_fifo("pipe.ntx"));
}

TEST_F(UnusableFiles, AnIndexThatCannotBeCreatedRaisesCreateErrorAndOpensNoOrder) {
  tableWithRecords(3);
  fs::create_directory("codes.ntx");
  DBCREATEINDEX(Value::text("codes"), Value::text("code"));
  expectOneError(20, 1004, "codes.ntx", oserr::AccessDenied);
  EXPECT_EQ(INDEXORD().asDouble(), 0);

  // A retry answer creates again once the obstacle is gone.
  fs::remove("codes.ntx");
  fs::create_directory("codes.ntx");
  errors.clear();
  rt().errorHandler = [this](RuntimeError& e) {
    errors.push_back(e);
    fs::remove("codes.ntx");
    return ErrorAnswer{Answer::Retry, {}};
  };
  DBCREATEINDEX(Value::text("codes"), Value::text("code"));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(INDEXORD().asDouble(), 1);
}

// A build that cannot write its pages must not leave the old index (or a half
// written one) beside a table it no longer matches.
TEST_F(UnusableFiles, AnIndexBuildThatCannotWriteRaisesWriteErrorAndLeavesNoIndex) {
  tableWithRecords(200);
  DBCREATEINDEX(Value::text("codes"), Value::text("code"));
  ASSERT_TRUE(errors.empty());
  ORDLISTCLEAR();
  DBGOTOP();
  DBDELETE();
  __DBPACK();

  FaultFileSystem faults(fileSystem());
  setFileSystem(&faults);
  faults.limitFileSize(2048, ".ntx");
  DBCREATEINDEX(Value::text("codes"), Value::text("code"));
  expectOneError(24, 1011, "codes.ntx", oserr::DiskFull);
  EXPECT_EQ(INDEXORD().asDouble(), 0);
  EXPECT_FALSE(fs::exists("codes.ntx"));
}

}  // namespace
}  // namespace talvor
