// The real talvor-import program run unattended (no terminal on stdin or
// stderr): how it ends in a folder without its tables, and that it runs to its
// end where only the exports are missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/run_lock.h"
#include "app/temp_dir.h"

namespace talvor {
namespace {

int run(const ScopedTempDir& dir, const std::string& command) {
  const int status = std::system(("cd '" + dir.path() + "' && " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runImport(const ScopedTempDir& dir, const std::string& env) {
  return run(dir, env + " '" TALVOR_BINARY_DIR "/tools/talvor-import' </dev/null >out.txt 2>err.txt");
}

TEST(ImportProgram, EmptyFolderEndsWithExitCode1AnErrorLogAndOneLine) {
  ScopedTempDir dir;
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none"), 1);
  const std::string err = dir.read("err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("Open error: zalf.dbf"), std::string::npos) << err;
  EXPECT_NE(err.find("Error.log"), std::string::npos) << err;
  const std::string log = dir.read("Error.log");
  EXPECT_NE(log.find("   Error description: (DOS Error 2) DBFNTX/1001  Open error: zalf.dbf"), std::string::npos);

  // Answering Default gets past every open error; the run then stops at the first
  // error that offers no default (a table the steps need is not there at all).
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none TALVOR_ON_ERROR=default"), 1);
  EXPECT_NE(dir.read("Error.log").find("Alias does not exist"), std::string::npos);
}

TEST(ImportProgram, MissingExportsOnlyRunsToItsEndUnderTheDefaultAnswer) {
  ScopedTempDir dir;
  ASSERT_EQ(run(dir, "'" TALVOR_BINARY_DIR "/tools/talvor-demo' . --rows 5 >/dev/null && rm -f *.txt *.csv"), 0);
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none TALVOR_ON_ERROR=default"), 0);
  const std::string err = dir.read("err.txt");
  EXPECT_NE(err.find("warning: metdisc.txt: missing; the table is left empty"), std::string::npos) << err;
  EXPECT_NE(err.find("warning: finsku.txt: missing; the table is left empty"), std::string::npos) << err;
}

// A disk that fills up during the run (a file size limit, with the signal that
// would kill the program ignored, so that writes fail with "disk full") ends the
// run with exit code 1 and the write error once, never with an abort at exit.
TEST(ImportProgram, AFullDiskEndsTheRunWithItsWriteErrorOnce) {
  ScopedTempDir dir;
  ASSERT_EQ(run(dir, "'" TALVOR_BINARY_DIR "/tools/talvor-demo' . --rows 2000 >/dev/null"), 0);
  const char* limit = "trap '' XFSZ; ulimit -f 200;";  // 200 blocks of 512 bytes: 100 KiB
  EXPECT_EQ(runImport(dir, std::string(limit) + " TALVOR_UI=none"), 1);
  std::string err = dir.read("err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("(DOS Error 112) DBFNTX/1011  Write error: "), std::string::npos) << err;
  EXPECT_NE(err.find("see "), std::string::npos) << err;
  EXPECT_NE(dir.read("Error.log").find("Write error"), std::string::npos);

  // When Error.log itself cannot be written, the one line says so.
  std::filesystem::remove(dir.path() + "/Error.log");
  std::filesystem::create_directory(dir.path() + "/Error.log");
  EXPECT_EQ(runImport(dir, std::string(limit) + " TALVOR_UI=none"), 1);
  err = dir.read("err.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("Write error"), std::string::npos) << err;
  EXPECT_NE(err.find("Error.log could not be written"), std::string::npos) << err;
}

// While one import holds the folder, a second one refuses at its start and
// touches nothing.
TEST(ImportProgram, ASecondImportInTheSameFolderRefusesAtItsStart) {
  ScopedTempDir dir;
  ASSERT_EQ(run(dir, "'" TALVOR_BINARY_DIR "/tools/talvor-demo' . --rows 5 >/dev/null"), 0);
  const std::string before = dir.read("zalf.dbf") + dir.read("metdisc.dbf");
  {
    RunLock first;
    ASSERT_EQ(first.acquire(), RunLock::Outcome::Held);
    EXPECT_EQ(runImport(dir, "TALVOR_UI=none"), 1);
    const std::string err = dir.read("err.txt");
    EXPECT_NE(err.find("another import is running in this folder"), std::string::npos) << err;
    EXPECT_EQ(dir.read("zalf.dbf") + dir.read("metdisc.dbf"), before);
    EXPECT_FALSE(dir.exists("Error.log"));
  }
  // The lock ends with its holder, and a run removes its lock file at its end.
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none"), 0) << dir.read("err.txt");
  EXPECT_FALSE(dir.exists(RunLock::kFileName));
}

}  // namespace
}  // namespace talvor
