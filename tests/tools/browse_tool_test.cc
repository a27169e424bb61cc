// talvor-browse on a real terminal: tmux sessions of 80 x 25 on an imported
// demo data set, driven with send-keys and read with capture-pane. Two
// sessions share a table; the files they leave are read back by Debian's
// python3-dbfread and the index checker. Every step waits for what it expects
// on the screen (polling, never a fixed pause).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/temp_dir.h"
#include "support/shell_command.h"
#include "support/table_peer.h"

namespace talvor {
namespace {

const std::string kTools = TALVOR_BINARY_DIR "/tools/";

std::string capture(const std::string& command) { return commandOutput(command); }

int run(const ScopedTempDir& dir, const std::string& command) {
  const int status = std::system(("cd '" + dir.path() + "' && " + command + " </dev/null >out.txt 2>err.txt").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One talvor-browse in a tmux session of its own. After the program the shell
// reports its exit status and whether the terminal is back in line mode, on
// one line, so that a screen never holds the one without the other.
class Session {
 public:
  Session(const std::string& name, const std::string& folder, const std::string& args)
      : name_("talvor-browse-" + std::to_string(getpid()) + "-" + name) {
    // curses keeps its screen memory to the end: no leak report in sanitized builds.
    const std::string script = "cd '" + folder + "' && ASAN_OPTIONS=detect_leaks=0 TERM=xterm-256color '" + kTools +
                               "talvor-browse' " + args + "; s=\\$?; m=\\$(stty -a | grep -o -- '-*icanon'); echo EXIT=\\$s MODE=\\$m; sleep 600";
    capture("tmux -f /dev/null new-session -d -s " + name_ + " -x 80 -y 25 \"" + script + "\"");
  }
  ~Session() { capture("tmux kill-session -t " + name_ + " 2>/dev/null"); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::string screen() const { return capture("tmux capture-pane -p -t " + name_); }
  // Waits up to `seconds` for the text to appear on the screen.
  bool waitFor(const std::string& text, int seconds = 10) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ADD_FAILURE() << name_ << ": not on the screen: " << text << "\n" << screen();
    return false;
  }
  void keys(const std::string& k) const { capture("tmux send-keys -t " + name_ + " " + k); }
  // Quits with Esc: the exit status is 0 and the terminal is in line mode again.
  void quit() const {
    keys("Escape");
    ASSERT_TRUE(waitFor("EXIT=0 MODE=icanon"));
  }

 private:
  std::string name_;
};

class BrowseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (capture("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(run(dir_, kTools + "talvor-demo . --rows 30"), 0);
    ASSERT_EQ(run(dir_, "TALVOR_UI=none " + kTools + "talvor-import"), 0) << dir_.read("err.txt");
  }
  // Starts a session and passes the title notice that opens the screen.
  std::unique_ptr<Session> open(const std::string& name, const std::string& args) {
    auto s = std::make_unique<Session>(name, dir_.path(), args);
    if (!s->waitFor("Browsing ")) return s;
    s->keys("Enter");
    s->waitFor("F1 Keys");
    return s;
  }

  ScopedTempDir dir_;
};

// The first metal price in key order and how its row starts on the screen.
constexpr const char* kFirstRow = "AL  \u2502 ANG \u2502 1050 \u2502";
constexpr const char* kMovedRow = "ZL  \u2502 ANG \u2502 1050 \u2502";

TEST_F(BrowseTool, TwoSessionsShareATableThroughItsLocks) {
  auto a = open("a", "metprice");
  auto b = open("b", "metprice");
  ASSERT_TRUE(a->waitFor(kFirstRow));
  ASSERT_TRUE(b->waitFor(kFirstRow));

  // A types over the first letter of a key field: the record moves to the end
  // of the order.
  a->keys("Z Enter");
  ASSERT_TRUE(a->waitFor(kMovedRow));
  // B sees it after a refresh.
  b->keys("F5");
  ASSERT_TRUE(b->waitFor(kMovedRow));

  // A edits the price (its cursor moved on to PH2): the record stays locked
  // while the entry is open.
  a->keys("Right Right Enter 1");
  ASSERT_TRUE(a->waitFor(std::string(kMovedRow) + " 1" + std::string(10, ' ') + "\u2502"));
  // B's edit of the same record is refused once its lock retries run out.
  b->keys("Right Right Right Enter");
  ASSERT_TRUE(b->waitFor("Unable to lock record. Data not updated.", 40));
  a->keys("2.5 Enter");
  ASSERT_TRUE(a->waitFor(std::string(kMovedRow) + "    12.5000"));
  // A has let go of the record: B's next edit goes through (after the refused
  // edit B's cursor moved on to UOM).
  b->keys("F5");
  ASSERT_TRUE(b->waitFor(std::string(kMovedRow) + "    12.5000"));
  b->keys("Left Enter 4 Enter");
  ASSERT_TRUE(b->waitFor(std::string(kMovedRow) + "     4.0000"));

  // B's cursor is on the unit now, a field that names the unit table: a unit
  // that is not there opens the lookup, where Enter takes the unit picked.
  b->keys("X Enter");
  ASSERT_TRUE(b->waitFor("<Esc>-Exit without Validation"));
  b->keys("Enter");
  ASSERT_TRUE(b->waitFor("Bundle of 10"));
  b->keys("Down Enter");
  const std::string done = std::string(kMovedRow) + "     4.0000 \u2502 BOX";
  ASSERT_TRUE(b->waitFor(done));
  a->keys("F5");
  ASSERT_TRUE(a->waitFor(done));

  // A adds a record (Ins edits its first field at once); B deletes the shared
  // record after asking.
  a->keys("IC QQ Enter");
  ASSERT_TRUE(a->waitFor("QQ  \u2502     \u2502      \u2502     0.0000"));
  b->keys("DC");
  ASSERT_TRUE(b->waitFor("Delete this record?"));
  b->keys("y");
  // The record before it in key order is current (the one added sorts earlier).
  ASSERT_TRUE(b->waitFor("\u2588ST  \u2502 TUB \u2502 6082 \u2502"));

  a->quit();
  b->quit();

  // The table reads back in an independent reader with every edit, and the
  // index holds every record's key once, in order.
  std::ofstream(dir_.path() + "/read.py") << "from dbfread import DBF\n"
                                             "t = DBF('metprice.dbf', encoding='latin-1')\n"
                                             "print(len(t), len(t.deleted))\n"
                                             "for r in t.deleted:\n"
                                             "    print(r['PH1'], r['PH2'], r['PH3'], r['METAL_PRIC'], r['UOM'])\n"
                                             "print([r['PH1'] for r in t if r['PH1'].startswith('Q')])\n";
  ASSERT_EQ(run(dir_, "/usr/bin/python3 read.py"), 0) << dir_.read("err.txt");
  EXPECT_EQ(dir_.read("out.txt"), "89 1\nZL ANG 1050 4.0 BOX\n['QQ']\n");
  EXPECT_EQ(run(dir_, kTools + "talvor-inspect check metprice.ntx --table metprice.dbf"), 0) << dir_.read("out.txt");
}

// The keys in --help and on F1; a seek in the order and in natural order, the
// next order, the report of the table written to a file, and a unit added
// from the unit lookup.
TEST_F(BrowseTool, KeysSeekOrdersAReportToAFileAndANewUnit) {
  ASSERT_EQ(run(dir_, kTools + "talvor-browse --help"), 0);
  for (const char* line : {"F3                    seek a key in the order", "F5                    refresh",
                           "F7                    print the table"})
    EXPECT_NE(dir_.read("out.txt").find(line), std::string::npos) << line;
  EXPECT_EQ(run(dir_, kTools + "talvor-browse"), 2);
  EXPECT_NE(dir_.read("err.txt").find("usage: talvor-browse ALIAS"), std::string::npos);
  // Without a terminal there is nothing to draw the browse on.
  EXPECT_EQ(run(dir_, kTools + "talvor-browse metprice"), 2);
  EXPECT_NE(dir_.read("err.txt").find("talvor-browse: needs a terminal"), std::string::npos);

  auto s = open("keys", "metprice");
  s->keys("F1");
  ASSERT_TRUE(s->waitFor("F4                    next order; after the last one, natural order"));
  s->keys("x");  // any key goes back
  ASSERT_TRUE(s->waitFor(kFirstRow));
  s->keys("F3");
  ASSERT_TRUE(s->waitFor("Seek PH1+PH2+PH3:"));
  s->keys("STR Enter");  // the first key that begins so
  ASSERT_TRUE(s->waitFor("\u2588ST  \u2502 ROD \u2502"));
  s->keys("F4");  // the only order, then natural order
  ASSERT_TRUE(s->waitFor("Natural order"));
  s->keys("F3");
  ASSERT_TRUE(s->waitFor("Go to record:"));
  s->keys("2 Enter");  // the first digit replaces the number shown
  ASSERT_TRUE(s->waitFor("Record 2 of 89"));
  s->keys("F4");
  ASSERT_TRUE(s->waitFor("Order 1 of 1: PH1+PH2+PH3"));

  // The printer choice left with Esc prints nothing.
  s->keys("F7");
  ASSERT_TRUE(s->waitFor("Print the table to"));
  s->keys("p");
  ASSERT_TRUE(s->waitFor("PRINTER SELECTION: <Enter>Select <Esc>Exit"));
  s->keys("Enter");
  ASSERT_TRUE(s->waitFor("LASER"));
  s->keys("Escape");
  for (int i = 0; i < 300 && s->screen().find("LASER") != std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(s->screen().find("LASER"), std::string::npos) << s->screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a prompt that must not come
  for (const char* shown : {"records sent to", "Printer Not Ready", "Alert"})
    EXPECT_EQ(s->screen().find(shown), std::string::npos) << shown << "\n" << s->screen();

  s->keys("F7");
  ASSERT_TRUE(s->waitFor("Print the table to"));
  s->keys("f");
  ASSERT_TRUE(s->waitFor("Report file:"));
  s->keys("Enter");  // the name offered, REPORT.TXT
  ASSERT_TRUE(s->waitFor("Report of 89 records sent to REPORT.TXT"));

  // Ins in the unit lookup adds a unit with the record editor; typing its
  // first letter finds it, Enter takes it.
  s->keys("Right Right Right Right Y Enter");
  ASSERT_TRUE(s->waitFor("<Ins>-Add"));
  s->keys("Enter");
  ASSERT_TRUE(s->waitFor("Bundle of 10"));
  s->keys("IC");
  ASSERT_TRUE(s->waitFor("Enter Details. <Pg Dn> To Accept."));
  s->keys("Enter YD Enter Yard Enter PgDn Y");
  ASSERT_TRUE(s->waitFor("YD   \u2502 YARD"));
  s->keys("Enter");
  ASSERT_TRUE(s->waitFor("\u2502 YD  "));
  s->quit();
  EXPECT_EQ(run(dir_, kTools + "talvor-inspect check uom.ntx --table uom.dbf"), 0) << dir_.read("out.txt");

  const std::string report = dir_.read("REPORT.TXT");
  EXPECT_NE(report.find("Page:   1"), std::string::npos) << report;
  EXPECT_NE(report.find("PH1 PH2 PH3  METAL_PRIC UOM"), std::string::npos) << report;
  EXPECT_NE(report.find("AL  ANG 1050     2.7875"), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\f'), 2) << report;  // 89 lines: two pages
}

// A table that cannot be browsed is told about in words, with exit status 1
// and the terminal as it was. The library's own warnings (OPNALIAS's) wait
// for Enter, as the warning box does.
TEST_F(BrowseTool, BadTablesAreToldAndTheTerminalIsRestored) {
  std::string header = dir_.read("zalf.dbf").substr(0, 32);
  header[0] = '\x7F';  // no table version
  std::ofstream(dir_.path() + "/broken.dbf", std::ios::binary) << header << std::string(40, 'x');
  std::ofstream(dir_.path() + "/broken.ntx", std::ios::binary) << std::string(1024, '\xFF');
  std::ofstream(dir_.path() + "/itype.ntx", std::ios::binary) << std::string(1024, '\xFF');
  struct Case {
    const char* args;
    const char* told;
    bool warningBox;
  };
  const Case cases[] = {
      {"nosuch.dbf", "Unable to open nosuch.dbf. File does not exist", false},
      {"metprice.dbf nosuch.ntx", "Index file nosuch.ntx not found", false},
      {"NOSUCH", "Alert: Unable to open NOSUCH. Try rebuilding index files.", true},
      {"broken.dbf", "Corruption detected: broken.dbf", false},
      {"metprice.dbf broken.ntx", "Index file broken.ntx is damaged or not an index file", false},
      {"itype", "An index file of itype is damaged or not an index file", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Session s("bad" + std::to_string(n++), dir_.path(), c.args);
    ASSERT_TRUE(s.waitFor(c.told));
    if (c.warningBox) s.keys("Enter");
    ASSERT_TRUE(s.waitFor("EXIT=1 MODE=icanon"));  // the terminal is back in line mode
  }
}

// A table cut short under a running browse: the read error ends the program
// with its message, after the full-screen terminal has been given back.
TEST_F(BrowseTool, AReadErrorWhileBrowsingEndsWithTheTerminalRestored) {
  auto s = open("cut", "metprice");
  ASSERT_TRUE(s->waitFor(kFirstRow));
  std::filesystem::resize_file(dir_.path() + "/metprice.dbf", 300);
  s->keys("F5");
  ASSERT_TRUE(s->waitFor("talvor-browse: Error DBFNTX/1010  Read error: metprice.dbf"));
  ASSERT_TRUE(s->waitFor("EXIT=1 MODE=icanon"));  // the terminal is back in line mode
}

// A table that another program holds exclusively is refused after the
// opener's retries, by file and by alias.
TEST_F(BrowseTool, ATableHeldExclusivelyElsewhereIsRefused) {
  TablePeer holder("metprice.dbf", false, false);
  ASSERT_TRUE(holder.opened());
  Session byFile("held-file", dir_.path(), "metprice.dbf");
  Session byAlias("held-alias", dir_.path(), "metprice");
  ASSERT_TRUE(byFile.waitFor("Unable to Open (DBF) metprice.dbf: it is held exclusively", 30));
  ASSERT_TRUE(byFile.waitFor("EXIT=1"));
  ASSERT_TRUE(byAlias.waitFor("Alert: Unable to Open (DBF) metprice", 30));
  byAlias.keys("Enter");
  ASSERT_TRUE(byAlias.waitFor("EXIT=1 MODE=icanon"));  // the terminal is back in line mode
}

}  // namespace
}  // namespace talvor
