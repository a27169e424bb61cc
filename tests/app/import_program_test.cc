// The real talvor-import program run unattended (no terminal on stdin or
// stderr): its arguments, how it tells each error and the answer given, the
// bound on unattended retries, and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/run_lock.h"
#include "app/temp_dir.h"
#include "support/table_peer.h"
#include "rdd/db_commands.h"
#include "services/runtime.h"

namespace talvor {
namespace {

int run(const ScopedTempDir& dir, const std::string& command) {
  const int status = std::system(("cd '" + dir.path() + "' && " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runImport(const ScopedTempDir& dir, const std::string& env, const std::string& args = "") {
  return run(dir, env + " '" TALVOR_BINARY_DIR "/tools/talvor-import' " + args + " </dev/null >out.txt 2>err.txt");
}

void makeDemo(const ScopedTempDir& dir) {
  ASSERT_EQ(run(dir, "'" TALVOR_BINARY_DIR "/tools/talvor-demo' . --rows 5 >/dev/null"), 0);
}

// The lines of stderr other than the detail lines that follow an error's line.
int64_t linesBesideDetails(const std::string& err) {
  int64_t n = 0;
  for (std::size_t at = 0; at < err.size();) {
    const std::size_t end = err.find('\n', at);
    if (err.compare(at, 17, "talvor-import:   ") != 0) ++n;
    at = end == std::string::npos ? err.size() : end + 1;
  }
  return n;
}


TEST(ImportProgram, EmptyFolderEndsWithExitCode1AnErrorLogAndOneLine) {
  ScopedTempDir dir;
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none"), 1);
  const std::string err = dir.read("err.txt");
  EXPECT_EQ(linesBesideDetails(err), 1) << err;
  EXPECT_NE(err.find("Open error: zalf.dbf -- the run ends (exit 1); see " + dir.path() + "/Error.log"),
            std::string::npos)
      << err;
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

TEST(ImportProgram, ArgumentsOtherThanHelpAndVersionAreUsageErrorsAndNothingIsTouched) {
  ScopedTempDir dir;
  makeDemo(dir);
  const auto before = dir.files();
  struct Case {
    const char* args;
    int code;
    const char* out;  // expected on stdout ("" = nothing)
    const char* err;  // expected on stderr ("" = nothing)
  };
  const Case cases[] = {
      {"--help", 0, "usage: talvor-import [--help | --version]\n", ""},
      {"-h", 0, "Exit status: 0 done; 1 ended by an error", ""},
      {"--version", 0, "talvor-import 1.0\n", ""},
      {"--limit", 2, "", "unknown argument '--limit'"},
      {"somefolder", 2, "", "unknown argument 'somefolder'"},
      {"--help now", 2, "", "unknown argument 'now'"},
      {"--version --help", 2, "", "usage: talvor-import"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runImport(dir, "", c.args), c.code) << c.args;
    const std::string out = dir.read("out.txt");
    const std::string err = dir.read("err.txt");
    EXPECT_TRUE(*c.out ? out.find(c.out) != std::string::npos : out.empty()) << c.args << "\n" << out;
    EXPECT_TRUE(*c.err ? err.find(c.err) != std::string::npos : err.empty()) << c.args << "\n" << err;
    EXPECT_TRUE(dir.files() == before) << c.args;
  }
}

TEST(ImportProgram, DefaultAnswersAreToldOneLineEachAndCountAsWarnings) {
  ScopedTempDir dir;
  makeDemo(dir);
  std::filesystem::remove(dir.path() + "/talvor_zalf.csv");
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none TALVOR_ON_ERROR=default"), 0);
  const std::string err = dir.read("err.txt");
  EXPECT_NE(err.find("talvor-import: (DOS Error 2) DELIM/1001  Open error: talvor_zalf.csv -- answered Default "
                     "(TALVOR_ON_ERROR=default): the operation fails and the run goes on\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("warning: talvor_zalf.csv: missing; the table is left empty"), std::string::npos) << err;
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none TALVOR_ON_ERROR=default TALVOR_WARNINGS=fail"), 3);
}

// Renames field k of a table in its descriptor (the name's first letter).
void renameField(const std::string& path, int k, char firstLetter) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(32 * k);
  f.put(firstLetter);
}

TEST(ImportProgram, UnattendedRetryEndsWithinItsBoundWhateverRetries) {
  struct Case {
    const char* name;
    void (*damage)(const ScopedTempDir&);
    const char* error;
  };
  const Case cases[] = {
      {"staging field renamed", [](const ScopedTempDir& d) { renameField(d.path() + "/data1.dbf", 5, 'X'); },
       "BASE/1003  Variable does not exist: F5"},
      {"CSV export missing", [](const ScopedTempDir& d) { std::filesystem::remove(d.path() + "/talvor_zalf.csv"); },
       "DELIM/1001  Open error: talvor_zalf.csv"},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    makeDemo(dir);
    c.damage(dir);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runImport(dir, "TALVOR_UI=none TALVOR_ON_ERROR=retry"), 1) << c.name;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60) << c.name;  // the waits add up to 3.1 s; never for ever
    const std::string err = dir.read("err.txt");
    for (int attempt = 1; attempt <= 5; ++attempt)
      EXPECT_NE(err.find(std::string(c.error) + " -- answered Retry (TALVOR_ON_ERROR=retry): attempt " +
                         std::to_string(attempt) + " of 5"),
                std::string::npos)
          << c.name << "\n" << err;
    EXPECT_NE(err.find(std::string(c.error) + " -- still failing after 5 retries (TALVOR_ON_ERROR=retry); the run "
                                              "ends (exit 1)"),
              std::string::npos)
        << c.name << "\n" << err;
    EXPECT_NE(dir.read("Error.log").find(c.error), std::string::npos) << c.name;
  }
}

TEST(ImportProgram, ATableHeldByAnotherProcessIsNamedInTheErrorThatFollows) {
  ScopedTempDir dir;
  makeDemo(dir);
  int code = 0;
  {
    TablePeer mat("mat", false, false);
    ASSERT_TRUE(mat.opened());
    code = runImport(dir, "TALVOR_UI=none");
  }
  EXPECT_EQ(code, 1);
  const std::string err = dir.read("err.txt");
  EXPECT_NE(err.find("Workarea not in use: __DBZAP -- the run ends (exit 1)"), std::string::npos) << err;
  EXPECT_NE(err.find("talvor-import:   earlier, mat.dbf is in use by another process (OS code 32)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(dir.read("Error.log").find("   Detail: earlier, mat.dbf is in use by another process (OS code 32)\n"),
            std::string::npos);
}

TEST(ImportProgram, ErrorsSayOnALineOfTheirOwnWhatExactlyWasWrong) {
  struct Case {
    const char* name;
    const char* shell;  // damages the demo folder
    const char* env;
    int code;
    const char* line;
    const char* details[2];
  };
  const Case cases[] = {
      {"table version byte", "printf '\\231' | dd of=mat.dbf bs=1 count=1 conv=notrunc 2>/dev/null",
       "TALVOR_UI=none", 1, "DBFNTX/1012  Corruption detected: mat.dbf",
       {"mat.dbf: version byte (offset 0) is 0x99, not 0x03, 0x30, 0x83 or 0xF5", nullptr}},
      // With 5 rows the demo's kit export holds only its header line: the line added is line 2.
      {"number too wide", "printf '123456789012,1.00,wide\\r\\n' >> talvor_metal_kit.csv",
       "TALVOR_UI=none TALVOR_ON_ERROR=default", 0, "DBFNTX/1021  Data width error: MATL_NO",
       {"the value 123456789012 does not fit MATL_NO (N 8,0); the field holds asterisks",
        "talvor_metal_kit.csv, line 2"}},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    makeDemo(dir);
    ASSERT_EQ(run(dir, c.shell), 0) << c.name;
    EXPECT_EQ(runImport(dir, c.env), c.code) << c.name;
    const std::string err = dir.read("err.txt");
    const std::string log = dir.read("Error.log");
    EXPECT_NE(err.find(c.line), std::string::npos) << c.name << "\n" << err;
    for (const char* d : c.details) {
      if (!d) continue;
      EXPECT_NE(err.find(std::string("talvor-import:   ") + d + "\n"), std::string::npos) << c.name << "\n" << err;
      EXPECT_NE(log.find(std::string("   Detail: ") + d + "\n"), std::string::npos) << c.name << "\n" << log;
    }
  }
}

// Every way in which a CSV export loses lines without an error is a warning;
// text exports that may be read but not written are read all the same.
TEST(ImportProgram, ExportsThatLoseDataAreWarningsAndReadOnlyExportsAreRead) {
  ScopedTempDir dir;
  makeDemo(dir);
  ASSERT_EQ(run(dir,
                "rm talvor_zalf.csv && mkdir talvor_zalf.csv && : > talvor_metal_ph.csv && "
                "printf 'a,1\\r\\nb,2\\032\\r\\nc,3\\r\\n' > talvor_zuom_disc.csv && "
                "printf 'MATL_NO,PRICE,KIT_DESC\\r1,2,x\\r\\n' > talvor_metal_kit.csv && "
                "chmod -R a+rwX . && chmod 444 *.txt"),
            0);
  const std::string mat = dir.read("mat.txt");
  const auto lines = std::count(mat.begin(), mat.end(), '\n');
  // Root may write any file: the import then runs as an unprivileged user.
  const std::string user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups env " : "env ";
  EXPECT_EQ(runImport(dir, user + "TALVOR_UI=none TALVOR_ON_ERROR=default"), 0) << dir.read("err.txt");
  const std::string err = dir.read("err.txt");
  const char* warnings[] = {
      "warning: talvor_zalf.csv: is a directory, not a file; the table is left empty\n",
      "warning: talvor_metal_ph.csv: empty; the table is left empty\n",
      "warning: talvor_metal_kit.csv: 1 carriage return(s) without a line feed were dropped, joining the lines "
      "around them\n",
      "warning: talvor_zuom_disc.csv: cut short by a Ctrl-Z (byte 26) at offset 8 after line 2; 7 bytes after it "
      "were not read\n",
  };
  for (const char* w : warnings) EXPECT_NE(err.find(w), std::string::npos) << w << "\n" << err;
  EXPECT_EQ(err.find("warning: mat.txt"), std::string::npos) << err;
  ASSERT_EQ(run(dir, "'" TALVOR_BINARY_DIR "/tools/talvor-inspect' count mat.dbf >out.txt"), 0);
  EXPECT_EQ(dir.read("out.txt"), std::to_string(lines - 1) + "\n");  // every line but the first
}

TEST(ImportProgram, WarningsFailGivesExit3OnlyWhenTheRunWarned) {
  ScopedTempDir dir;
  makeDemo(dir);
  // The demo's exports carry dates that read as no date: written the way the
  // date format reads them, the run is clean.
  ASSERT_EQ(run(dir, "sed -i 's#,20120214#,14/02/2012#g' *.txt"), 0);
  std::ofstream(dir.path() + "/Error.log") << "from an earlier run\n";
  EXPECT_EQ(runImport(dir, "TALVOR_WARNINGS=fail"), 0) << dir.read("err.txt");
  const std::string err = dir.read("err.txt");
  EXPECT_NE(err.find("; no warnings.\n"), std::string::npos) << err;
  // A report left by an earlier run is mentioned, not counted as a warning.
  EXPECT_NE(err.find("  note: Error.log in this folder is left from an earlier run (written "), std::string::npos)
      << err;

  std::filesystem::remove(dir.path() + "/metdisc.txt");
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none"), 0);
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none TALVOR_WARNINGS=fail"), 3);
  EXPECT_NE(dir.read("err.txt").find("warning: metdisc.txt: missing; the table is left empty"), std::string::npos);
}

TEST(ImportProgram, UnknownSettingsAreToldOnce) {
  ScopedTempDir dir;
  EXPECT_EQ(runImport(dir, "TALVOR_UI=fancy TALVOR_ON_ERROR=maybe"), 1);
  const std::string err = dir.read("err.txt");
  EXPECT_NE(err.find("talvor-import: TALVOR_UI=fancy is not known (known: terminal, none, desktop); using terminal\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("talvor-import: TALVOR_ON_ERROR=maybe is not known (known: ask, quit, default, retry); "
                     "using ask\n"),
            std::string::npos)
      << err;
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
  EXPECT_EQ(linesBesideDetails(err), 1) << err;
  EXPECT_NE(err.find("(DOS Error 112) DBFNTX/1011  Write error: "), std::string::npos) << err;
  EXPECT_NE(err.find("see "), std::string::npos) << err;
  EXPECT_NE(dir.read("Error.log").find("Write error"), std::string::npos);

  // When Error.log itself cannot be written, the one line says so.
  std::filesystem::remove(dir.path() + "/Error.log");
  std::filesystem::create_directory(dir.path() + "/Error.log");
  EXPECT_EQ(runImport(dir, std::string(limit) + " TALVOR_UI=none"), 1);
  err = dir.read("err.txt");
  EXPECT_EQ(linesBesideDetails(err), 1) << err;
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
