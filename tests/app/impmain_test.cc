/*
 * Exercises the import's start-up in-process and the built program from outside. IMPMAIN runs
 * against a recording UI backend, so the test can read back the run settings, the publics it
 * defines and the exact UI events of the progress dialog. The century setting and the handle-count
 * call are checked on their own. The last test runs the talvor-import binary through the shell in
 * an empty temporary folder and checks its exit code against what stderr and Error.log say. Each
 * in-process test resets the shared runtime before and after, so settings and publics do not carry
 * over between tests.
 */
#include "app/impmain.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/handle_count.h"
#include "app/temp_dir.h"
#include "gui/recording_backend.h"
#include "gui/ui.h"
#include "services/runtime.h"

namespace talvor {
namespace {

// Gives the local calendar year, because the epoch IMPMAIN sets moves with the clock and must be
// computed the same way here.
int thisYear() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_year + 1900;
}

// The reference is taken before the pointer is handed to useUiBackend, because the unique_ptr is
// moved away; the tests read the recorded events through this reference.
RecordingBackend& recordUi() {
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend& rec = *backend;
  useUiBackend(std::move(backend));
  return rec;
}

TEST(Impmain, SettingsPublicsAndTheProgressDialog) {
  rt().reset();
  RecordingBackend& rec = recordUi();
  IMPMAIN(Value::text("ignored argument"));
  const Settings& s = rt().settings;
  EXPECT_TRUE(s.deleted);
  EXPECT_TRUE(s.confirm);
  EXPECT_EQ(s.dateFormat, "dd/mm/yy");
  // The epoch is the current year minus 80, so a fixed number here would fail as the years pass.
  EXPECT_EQ(s.epoch, thisYear() - 80);
  EXPECT_EQ(s.fileHandles, 150);
  EXPECT_TRUE(s.exclusive);

  const Value* wnd = rt().findPublic("OWND");
  ASSERT_NE(wnd, nullptr);
  EXPECT_TRUE(wnd->isNil());
  const Value* font = rt().findPublic("oFontW");
  ASSERT_TRUE(font && font->isNumber());
  // oFontW holds a number that ui().font takes as a font handle.
  const FontSpec* dialogSpec = ui().font(static_cast<int>(font->asDouble()));
  ASSERT_NE(dialogSpec, nullptr);
  EXPECT_EQ(dialogSpec->face, "Arial");
  EXPECT_EQ(dialogSpec->width, 0);
  EXPECT_EQ(dialogSpec->height, -12);
  EXPECT_TRUE(dialogSpec->bold);

  // The dialog opens with "Please Wait.." and closes after the last step.
  const std::vector<std::string> opening{"dialog Importing SAP Data 90,79,196,537",
                                         "text Please Wait..", "cursor wait", "pump"};
  const std::vector<std::string> closing{"close Importing SAP Data", "pump"};
  // Guards the slices below: with fewer events, begin() + 4 or end() - 2 would run past the
  // vector.
  ASSERT_GE(rec.events.size(), opening.size() + closing.size());
  EXPECT_EQ(std::vector<std::string>(rec.events.begin(), rec.events.begin() + 4), opening);
  EXPECT_EQ(std::vector<std::string>(rec.events.end() - 2, rec.events.end()), closing);
  // IMPMAIN must return with no procedure frames left on the stack.
  EXPECT_TRUE(rt().procStack.empty());
  rt().reset();
}

TEST(Impmain, CenturyDisplayGivesFourDigitYears) {
  rt().reset();
  recordUi();
  rt().settings.century = true;
  // applyRunSettings derives dateFormat again from the century flag, turning yy into yyyy.
  applyRunSettings();
  EXPECT_EQ(rt().settings.dateFormat, "dd/mm/yyyy");
  rt().reset();
}

TEST(HandleCount, RaisesALowerSoftLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Raising the soft limit to 150 needs a hard limit of at least 150, so the test skips when the
  // hard limit is lower.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 150) GTEST_SKIP() << "hard limit below 150";
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_EQ(SETHANDLECOUNT(150), 150);
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, 150u);
  // A smaller request keeps 150, because SETHANDLECOUNT only raises the soft limit and returns the
  // limit in force.
  EXPECT_EQ(SETHANDLECOUNT(100), 150);  // never lowered
  setrlimit(RLIMIT_NOFILE, &saved);
}

// Runs the real program in the directory without a terminal on stdin or stderr.
int runImport(const ScopedTempDir& dir, const std::string& env = "") {
  const std::string command = "cd '" + dir.path() + "' && " + env + " '" TALVOR_BINARY_DIR
                              "/tools/talvor-import' </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  // Gives -1 when the shell was ended by a signal rather than by exiting.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ImportProgram, RunsUnattendedInAnEmptyFolder) {
  ScopedTempDir dir;
  const int code = runImport(dir);
  const std::string err = dir.read("err.txt");
  // With no terminal attached, the dialog's title and text go to stderr as one line.
  EXPECT_NE(err.find("Importing SAP Data: Please Wait..\n"), std::string::npos) << err;
  // Exit 1 exactly when the run met an error: Error.log then tells which.
  if (code == 0) {
    EXPECT_FALSE(dir.exists("Error.log")) << err;
  } else {
    EXPECT_EQ(code, 1) << err;
    const std::string log = dir.read("Error.log");
    EXPECT_NE(log.find("   Error description: "), std::string::npos);
    EXPECT_NE(log.find("   Called from KORVEN("), std::string::npos);
    EXPECT_NE(err.find(" -- the run ends (exit 1); see " + dir.path() + "/Error.log\n"), std::string::npos) << err;
  }
  // TALVOR_UI=none must give the same exit code, and no dialog line on stderr.
  EXPECT_EQ(runImport(dir, "TALVOR_UI=none"), code);
  EXPECT_EQ(dir.read("err.txt").find("Importing SAP Data"), std::string::npos);
}

}  // namespace
}  // namespace talvor
