/*
 * Tests how printed output leaves the program: which port names go to the spooler, how runCommand
 * runs a child process, and, through the PrinterOutput fixture, what becomes of a report when no
 * spooler answers, when the port is a file, or when writing fails. The fixture points TMPDIR at
 * the scratch folder, so kept reports land where spoolFiles() looks for them. CUPS_SERVER names a
 * socket with nothing behind it, so every spooler delivery fails. takeUndeliveredNotice hands each
 * notice over once.
 */
#include "gui/print_spooler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gui/console.h"
#include "gui/printer.h"
#include "services/runtime.h"
#include "support/scratch_folder_test.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

// LPT1 to LPT3 and PRN are spooled whatever their case, a trailing colon or surrounding spaces;
// LPT4, names with an extension and the empty name are not. For a "\\\\" path, the queue is the
// last non-empty part, so "\\\\srv\\q\\" gives "q".
TEST(SpoolTarget, PrinterPortsAndNetworkPrintersGoToTheSpooler) {
  struct Case {
    const char* port;
    bool spooled;
    const char* queue;
  } cases[] = {
      {"LPT1", true, ""},          {"lpt2:", true, ""},        {" LPT3 ", true, ""},
      {"PRN", true, ""},           {"prn:", true, ""},         {"LPT4", false, ""},
      {"LPT1.TXT", false, ""},     {"report.prn", false, ""},  {"", false, ""},
      {"\\\\server\\laser", true, "laser"},                    {"\\\\srv\\dept\\Laser_2", true, "Laser_2"},
      {"\\\\srv\\q\\", true, "q"}, {"\\reports\\x.prn", false, ""},
  };
  for (const auto& c : cases) {
    const auto target = spoolTargetOf(c.port);
    // ASSERT stops at the first mismatch, so queue is never read from an empty result.
    ASSERT_EQ(target.has_value(), c.spooled) << c.port;
    if (target) {
      EXPECT_EQ(target->queue, c.queue) << c.port;
    }
  }
}

TEST(RunCommand, CapturesOutputGivesNoTerminalAndNeverHangs) {
  // The second argument is the time limit in seconds; arguments go to the program one by one, so
  // "a b" reaches printf as one argument.
  const CommandResult echo = runCommand({"printf", "%s-%s", "a b", "c"}, 10);
  EXPECT_EQ(echo.exitCode, 0);
  EXPECT_EQ(echo.output, "a b-c");
  // Standard input is /dev/null: a program reading it ends at once.
  const CommandResult reader = runCommand({"cat"}, 10);
  EXPECT_EQ(reader.exitCode, 0);
  EXPECT_EQ(reader.output, "");
  // A program that cannot be started gives exit code 127.
  EXPECT_EQ(runCommand({"talvor-no-such-program"}, 10).exitCode, 127);
  EXPECT_EQ(runCommand({"false"}, 10).exitCode, 1);
  const auto start = std::chrono::steady_clock::now();
  // With a 0.2 second limit the child is stopped: timedOut is set and exitCode is -1.
  const CommandResult sleeper = runCommand({"sleep", "60"}, 0.2);
  EXPECT_TRUE(sleeper.timedOut);
  EXPECT_EQ(sleeper.exitCode, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // killed, not waited for
}

// Printing in a scratch folder that is also TMPDIR, with CUPS_SERVER naming a
// socket where no spooler listens.
class PrinterOutput : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // Only variables that were set are saved, so TearDown restores them and leaves the others
    // unset.
    for (const char* name : {"TMPDIR", "CUPS_SERVER"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    setenv("TMPDIR", folder_.c_str(), 1);
    setenv("CUPS_SERVER", (folder_ / "no-spooler.sock").c_str(), 1);
  }
  void TearDown() override {
    // Clearing the print file first means a test that stopped part way does not leave output going
    // to a port.
    SETPRINTFILE(Value::text(""));
    unsetenv("TMPDIR");
    unsetenv("CUPS_SERVER");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    ScratchFolderTest::TearDown();
  }
  // SAY at row 1, column 2 from the start puts "\r\n" and two spaces before the text, as the
  // expected bytes show; clearing the print file then hands the report over.
  void print(const std::string& port, const std::string& text) {
    SETPRINTFILE(Value::text(port));
    SETDEVICE(Value::text("PRINT"));
    SAY(Value::integer(1), Value::integer(2), Value::text(text));
    SETDEVICE(Value::text("SCREEN"));
    SETPRINTFILE(Value::text(""));
  }
  std::vector<fs::path> spoolFiles() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().filename().string().rfind("talvor-report-", 0) == 0) files.push_back(e.path());
    return files;
  }

  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(PrinterOutput, WithoutASpoolerThePrinterIsNotReadyAndTheReportIsKept) {
  EXPECT_FALSE(ISPRINTER().asLogical());
  EXPECT_FALSE(printerPortReady("LPT2"));
  EXPECT_FALSE(printerPortReady("\\\\server\\laser"));
  EXPECT_TRUE(printerPortReady("report.prn"));
  // The escape and form feed bytes reach the kept file unchanged.
  print("LPT1", "kept \x1b\x0c bytes");
  const auto notice = takeUndeliveredNotice();
  ASSERT_TRUE(notice.has_value());
  const auto files = spoolFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(*notice, "Printer Not Ready. Report kept in " + files[0].string());
  EXPECT_EQ(fileBytes(files[0]), "\r\n  kept \x1b\x0c bytes");
  EXPECT_FALSE(printerOutputDelivered());
  EXPECT_FALSE(takeUndeliveredNotice().has_value());  // told once
}

TEST_F(PrinterOutput, WithoutAPrintFileTheDefaultPrinterTakesTheOutput) {
  // No print file means the default printer, which goes through the same spooler and fails the
  // same way.
  print("", "no file named");
  const auto notice = takeUndeliveredNotice();
  const auto files = spoolFiles();
  ASSERT_EQ(files.size(), 1u);
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(*notice, "Printer Not Ready. Report kept in " + files[0].string());
  EXPECT_EQ(fileBytes(files[0]), "\r\n  no file named");
}

TEST_F(PrinterOutput, NothingPrintedSendsNothing) {
  SETPRINTFILE(Value::text("LPT1"));
  SETDEVICE(Value::text("PRINT"));
  // Directing output to a printer port without printing anything leaves neither a kept file nor a
  // notice.
  SETPRINTFILE(Value::text(""));
  SETDEVICE(Value::text("SCREEN"));
  EXPECT_FALSE(takeUndeliveredNotice().has_value());
  EXPECT_TRUE(spoolFiles().empty());
}

TEST_F(PrinterOutput, AFilePortIsReplacedOrAddedTo) {
  fs::create_directories("out");
  std::ofstream("out/report.prn") << "old report";
  // A backslash in the port is read as a folder separator, and the old content is replaced.
  print("out\\report.prn", "new");
  EXPECT_EQ(fileBytes("out/report.prn"), "\r\n  new");
  // With the second argument true, the file is opened for adding, and opening alone leaves its
  // bytes as they were.
  SETPRINTFILE(Value::text("out/report.prn"), Value::logical(true));
  EXPECT_EQ(fileBytes("out/report.prn"), "\r\n  new");
  SETDEVICE(Value::text("PRINT"));
  // Setting the printer position to 0,0 makes the next SAY at 0,0 add no line break or spaces, so
  // "+more" follows "new" directly.
  SETPRC(Value::integer(0), Value::integer(0));
  SAY(Value::integer(0), Value::integer(0), Value::text("+more"));
  SETDEVICE(Value::text("SCREEN"));
  SETPRINTFILE(Value::text(""));
  EXPECT_EQ(fileBytes("out/report.prn"), "\r\n  new+more");
  EXPECT_FALSE(takeUndeliveredNotice().has_value());
  EXPECT_TRUE(printerOutputDelivered());
  EXPECT_TRUE(spoolFiles().empty());
  // Directing printing to a file replaces it at once, even when nothing is printed.
  SETPRINTFILE(Value::text("out/report.prn"));
  SETPRINTFILE(Value::text(""));
  EXPECT_EQ(fileBytes("out/report.prn"), "");
  EXPECT_TRUE(printerOutputDelivered());
}

TEST_F(PrinterOutput, AFileThatCannotBeWrittenKeepsTheReportElsewhere) {
  // A file that cannot be opened sends the report to a kept file, and the notice names both files.
  print("no-such-folder/report.prn", "safe");
  const auto files = spoolFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fileBytes(files[0]), "\r\n  safe");
  EXPECT_EQ(takeUndeliveredNotice().value_or(""),
            "Unable to write no-such-folder/report.prn. Report kept in " + files[0].string());
  EXPECT_FALSE(printerOutputDelivered());
  // A later report that is written sets the delivered state again.
  print("report.prn", "written");
  EXPECT_TRUE(printerOutputDelivered());
}

TEST_F(PrinterOutput, AWriteThatFailsPartWayIsReported) {
  // /dev/full can be opened but refuses every write, so the report is marked incomplete and
  // nothing is kept.
  print("/dev/full", "never fits");
  EXPECT_EQ(takeUndeliveredNotice().value_or(""), "Unable to write /dev/full. The report is incomplete");
  print("LPT1", "after");  // the next report starts clean
  EXPECT_EQ(takeUndeliveredNotice().value_or("").rfind("Printer Not Ready. Report kept in ", 0), 0u);
}

TEST_F(PrinterOutput, TheEndOfTheProgramStillHandsOverTheLastReport) {
  SETPRINTFILE(Value::text("PRN"));
  SETDEVICE(Value::text("PRINT"));
  SAY(Value::integer(0), Value::integer(0), Value::text("unfinished"));
  testing::internal::CaptureStderr();
  // Resetting the run-time hands over the open job; with no caller to take the notice, it is
  // written to standard error with a newline.
  rt().reset();  // as at the end of the program: the job goes to the spooler, which is not there
  const std::string said = testing::internal::GetCapturedStderr();
  const auto files = spoolFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fileBytes(files[0]), "unfinished");
  EXPECT_EQ(said, "Printer Not Ready. Report kept in " + files[0].string() + "\n");
}

TEST_F(PrinterOutput, SpoolFilesFallBackToTmpWhenTmpdirIsUnusable) {
  // A TMPDIR that does not exist makes spool files go to /tmp, and a second call gets a different
  // name even after the first file is removed.
  setenv("TMPDIR", (folder_ / "missing").c_str(), 1);
  auto spool = createSpoolFile();
  ASSERT_TRUE(spool.has_value());
  EXPECT_EQ(fs::path(spool->path).parent_path(), fs::path("/tmp"));
  std::fclose(spool->file);
  fs::remove(spool->path);
  auto second = createSpoolFile();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->path, spool->path);
  std::fclose(second->file);
  fs::remove(second->path);
}

}  // namespace
}  // namespace talvor
