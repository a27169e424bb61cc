// Reports printed through a real print spooler: a private cupsd whose queues
// write each job to a file (skipped where it cannot run), and no spooler at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "gui/console.h"
#include "gui/printer.h"
#include "services/functions.h"
#include "services/runtime.h"
#include "support/private_spooler.h"
#include "util/prompts.h"
#include "util/recording_ui_test.h"
#include "util/report_paging.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

Value num(int n) { return Value::integer(n); }
Value txt(const std::string& s) { return Value::text(s); }

// Reports in a scratch folder that is also TMPDIR (so kept reports land there).
class ReportSpooling : public RecordingUiTest {
 protected:
  void SetUp() override {
    RecordingUiTest::SetUp();
    if (const char* tmp = std::getenv("TMPDIR")) savedTmp_ = tmp;
    if (const char* server = std::getenv("CUPS_SERVER")) savedServer_ = server;
    setenv("TMPDIR", folder_.c_str(), 1);
    declareReportSettings();
    rt().setPublic("_COMPANY", txt("Talvor Metals"));
    rt().setPublic("_SYSDATE", CTOD(txt("03/11/24")));
    rt().setPublic("_NORMAL", txt("CHR(18)"));
    rt().setPublic("_CONDENSED", txt("CHR(15)"));
  }
  void TearDown() override {
    SETPRINTFILE(txt(""));
    spooler_.reset();
    for (auto [name, saved] : {std::pair{"TMPDIR", &savedTmp_}, {"CUPS_SERVER", &savedServer_}}) {
      if (saved->empty())
        unsetenv(name);
      else
        setenv(name, saved->c_str(), 1);
    }
    RecordingUiTest::TearDown();
  }

  // Starts the private spooler with the default queue "talvor_default"
  // capturing into default.out; false (the test skips) when it cannot run.
  bool startSpooler() {
    if (const std::string reason = PrivateSpooler::unavailableReason(); !reason.empty()) {
      skipReason_ = reason;
      return false;
    }
    spooler_ = std::make_unique<PrivateSpooler>();
    if (!spooler_->failure().empty()) {
      skipReason_ = "the private cupsd did not start: " + spooler_->failure();
      return false;
    }
    return spooler_->addQueue("talvor_default", "default.out", true);
  }

  // A report of `lines` detail lines to the port, ended with PRESET; every
  // byte value appears in it (printer sequences go through unchanged).
  void printReport(const std::string& port, int lines) {
    rt().setPublic("_PORT", txt(port));
    ASSERT_TRUE(CHKPRINT().asLogical());
    writeLines(lines);
    PRESET(Value::logical(true));
  }
  void writeLines(int lines) {
    rt().setPublic("TPAGENO", num(0));
    rt().setPublic("TLINE", num(99));
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += "+CHR(" + std::to_string(b) + ")";
    PCONTROL(txt("''" + everyByte), num(0), num(0));
    for (int i = 0; i < lines; ++i)
      REPLGEN({num(132), Value::array({txt("Stock")}),
               Value::array({Value::array({num(0), txt("Line"), txt("line " + std::to_string(i))})})});
  }
  std::vector<fs::path> keptFiles() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().filename().string().rfind("talvor-report-", 0) == 0) files.push_back(e.path());
    return files;
  }

  std::unique_ptr<PrivateSpooler> spooler_;
  std::string skipReason_;
  std::string savedTmp_, savedServer_;
};

TEST_F(ReportSpooling, AReportToLpt1ReachesTheDefaultQueueByteForByte) {
  if (!startSpooler()) GTEST_SKIP() << skipReason_;
  EXPECT_TRUE(ISPRINTER().asLogical());
  printReport("report.prn", 300);  // the same report to a file, for comparison
  printReport("LPT1", 300);
  const auto printed = PrivateSpooler::waitForFile("default.out", 60);
  ASSERT_TRUE(printed.has_value()) << "the job did not arrive";
  const std::string expected = fileBytes("report.prn");
  EXPECT_GT(expected.size(), 5000u);
  EXPECT_EQ(printed->size(), expected.size());
  EXPECT_TRUE(*printed == expected);
  EXPECT_TRUE(keptFiles().empty());  // the spool file is gone once the spooler took it
  EXPECT_TRUE(ui_->eventsStartingWith("info").empty());
  EXPECT_TRUE(ui_->eventsStartingWith("alert").empty());
}

TEST_F(ReportSpooling, ANetworkPrinterNameSendsToThatQueue) {
  if (!startSpooler()) GTEST_SKIP() << skipReason_;
  ASSERT_TRUE(spooler_->addQueue("second", "second.out", false));
  EXPECT_TRUE(printerPortReady("\\\\office\\second"));
  EXPECT_FALSE(printerPortReady("\\\\office\\no_such_queue"));
  printReport("\\\\office\\second", 3);
  const auto printed = PrivateSpooler::waitForFile("second.out", 60);
  ASSERT_TRUE(printed.has_value());
  EXPECT_NE(printed->find("line 2"), std::string::npos);
  EXPECT_FALSE(fs::exists("default.out"));
}

TEST_F(ReportSpooling, ARefusingSpoolerIsNotReadyAndTheReportIsKept) {
  if (!startSpooler()) GTEST_SKIP() << skipReason_;
  // The queue starts refusing while the report is written.
  rt().setPublic("_PORT", txt("LPT1"));
  ASSERT_TRUE(CHKPRINT().asLogical());
  writeLines(100);
  ASSERT_EQ(spooler_->admin("cupsreject", {"talvor_default"}).exitCode, 0);
  PRESET(Value::logical(true));
  const auto kept = keptFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ui_->eventsStartingWith("info Information: "),
            (std::vector<std::string>{"info Information: Printer Not Ready. Report kept in " + kept[0].string()}));
  EXPECT_NE(fileBytes(kept[0]).find("line 99"), std::string::npos);
  EXPECT_FALSE(fs::exists("default.out"));

  // Asked before the next report: not ready, the user is told, no report starts.
  EXPECT_FALSE(ISPRINTER().asLogical());
  EXPECT_FALSE(CHKPRINT().asLogical());
  EXPECT_EQ(ui_->eventsStartingWith("info Information: Printer Not Ready. <Esc> to Quit.").size(), 1u);
  EXPECT_FALSE(printerIsDevice());

  // Accepting again but stopped: still not ready; enabled again: ready.
  ASSERT_EQ(spooler_->admin("cupsaccept", {"talvor_default"}).exitCode, 0);
  ASSERT_EQ(spooler_->admin("cupsdisable", {"talvor_default"}).exitCode, 0);
  EXPECT_FALSE(ISPRINTER().asLogical());
  ASSERT_EQ(spooler_->admin("cupsenable", {"talvor_default"}).exitCode, 0);
  EXPECT_TRUE(ISPRINTER().asLogical());
}

TEST_F(ReportSpooling, WithoutASpoolerChkprintSaysNotReadyAndEndsWithoutAKey) {
  setenv("CUPS_SERVER", (folder_ / "no-spooler.sock").c_str(), 1);
  for (const char* port : {"LPT1", "lpt2", "\\\\office\\laser"}) {
    rt().setPublic("_PORT", txt(port));
    EXPECT_FALSE(CHKPRINT().asLogical()) << port;
  }
  EXPECT_EQ(ui_->eventsStartingWith("info Information: Printer Not Ready. <Esc> to Quit.").size(), 3u);
  EXPECT_EQ(ui_->eventsStartingWith("alert").size(), 3u);  // the bell, once for each
  rt().setPublic("_PORT", txt("report.prn"));
  EXPECT_TRUE(CHKPRINT().asLogical());  // a file is always ready
}

}  // namespace
}  // namespace talvor
