// talvor-console-demo on a real terminal: a tmux session of 80 x 25 is driven
// with send-keys and read with capture-pane. Every step waits for what it
// expects on the screen (polling, never a fixed pause).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/shell_command.h"

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) { return talvor::commandOutput(command); }

class ConsoleDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    session_ = "talvor-demo-" + std::to_string(getpid());
    folder_ = fs::temp_directory_path() / session_;
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void start(int cols, int rows) {
    const std::string demo = std::string(TALVOR_BINARY_DIR) + "/tools/talvor-console-demo";
    // After the demo the shell reports its exit code and the terminal's mode on
    // one line, so that a screen never holds the one without the other.
    // curses keeps its screen memory to the end: no leak report in sanitized builds.
    const std::string script = "ASAN_OPTIONS=detect_leaks=0 TERM=xterm-256color '" + demo + "' '" + folder_.string() +
                               "'; s=\\$?; m=\\$(stty -a | grep -o -- '-*icanon'); echo EXIT=\\$s MODE=\\$m; sleep 60";
    run("tmux -f /dev/null new-session -d -s " + session_ + " -x " + std::to_string(cols) + " -y " +
        std::to_string(rows) + " \"" + script + "\"");
  }
  void TearDown() override {
    if (session_.empty()) return;
    run("tmux kill-session -t " + session_ + " 2>/dev/null");
    fs::remove_all(folder_);
  }
  std::string screen() { return run("tmux capture-pane -p -t " + session_); }
  // Waits up to 10 s for the text to appear on the screen.
  bool waitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ADD_FAILURE() << "not on the screen: " << text << "\n" << screen();
    return false;
  }
  void keys(const std::string& k) { run("tmux send-keys -t " + session_ + " " + k); }

  std::string session_;
  fs::path folder_;
};

TEST_F(ConsoleDemo, FrameBrowseEditMenuAndEscLeaveTheTerminalUsable) {
  start(80, 25);
  ASSERT_TRUE(waitFor("Talvor console demo"));
  const std::string first = screen();
  EXPECT_EQ(first.find("\u2593 Talvor \u2593"), 0u);  // the dark-shade frame and the footer
  keys("Enter");
  ASSERT_TRUE(waitFor("[ Browse parts B ]"));
  keys("b");  // the button's accelerator letter
  ASSERT_TRUE(waitFor("B001 \u2502 Angle bar 1"));
  EXPECT_NE(screen().find("B015 \u2502"), std::string::npos);  // a page of the scope
  EXPECT_EQ(screen().find("A001"), std::string::npos);
  keys("Right Enter Z Enter");  // edit the name cell in place
  ASSERT_TRUE(waitFor("B001 \u2502 Zngle bar 1"));
  keys("F12 Escape");  // a key the console does not know is ignored; Esc leaves the browse
  ASSERT_TRUE(waitFor("[ Browse parts B ]"));
  keys("Escape");
  ASSERT_TRUE(waitFor("EXIT=0 MODE=icanon"));  // the terminal is back in line mode
}

TEST_F(ConsoleDemo, SmallTerminalIsToldInsteadOfDrawnOn) {
  start(60, 20);
  ASSERT_TRUE(waitFor("at least 80 columns"));
  keys("Escape");  // closes the first box; the menu comes next
  keys("Escape");
  ASSERT_TRUE(waitFor("EXIT=0"));
}

}  // namespace
