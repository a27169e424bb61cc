// The record browser on the recording backend: the screen is compared as text
// and keys come from the backend's script. Each pass of the browse's key loop
// is observed through its after-stabilisation action.
#include "util/db_browse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "rdd/table_ops.h"
#include "services/functions.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "util/browse_navigation.h"
#include "support/table_peer.h"
#include "util/recording_ui_test.h"

namespace talvor {
namespace {

Value num(int n) { return Value::integer(n); }
Value txt(const char* s) { return Value::text(s); }

const std::string kBlock(1, '\xDB');

// A row of the framed browse at columns 0 to 20: the frame, 19 cells, the frame.
std::string framed(std::string inside) {
  inside.resize(19, ' ');
  return kBlock + inside + kBlock;
}

// The rows inside the frame: the headings, their separator and four data rows
// (Code, then Name).
std::string framedScreen(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string out = framed("Code \xB3 Name") + "\n" + framed("\xCD\xCD\xCD\xCD\xCD\xD1" + std::string(13, '\xCD'));
  for (std::size_t i = 0; i < 4; ++i)
    out += "\n" + framed(i < rows.size() ? rows[i].first + "  \xB3 " + rows[i].second : "     \xB3");
  return out;
}

class DbBrowseTest : public RecordingUiTest {
 protected:
  void SetUp() override {
    RecordingUiTest::SetUp();
    rt().settings.deleted = true;
  }

  // Table "t" (CAT C1, CODE C3, NAME C12), one record per code, its category
  // the code's first letter, indexed on CAT.
  void makeTable(std::initializer_list<const char*> codes, bool shared = false) {
    DBCREATE(txt("t"), Value::array({fieldRow("CAT", "C", 1), fieldRow("CODE", "C", 3), fieldRow("NAME", "C", 12)}));
    DBUSEAREA(Value::logical(false), Value(), txt("t"), Value(), Value::logical(false));
    for (const char* code : codes) {
      DBAPPEND();
      FIELDPUT(num(1), Value::text(std::string(code, 1)));
      FIELDPUT(num(2), txt(code));
      FIELDPUT(num(3), Value::text(std::string("name ") + code));
    }
    DBCREATEINDEX(txt("t"), txt("CAT"));
    if (shared) {
      DBCLOSEALL();
      openShared();
    }
    DBGOTOP();
  }
  static void openShared() {
    DBUSEAREA(Value::logical(false), Value(), txt("t"), Value(), Value::logical(true));
    ORDLISTADD(txt("t"));
  }
  static std::string code() { return TRIM(FIELDGET(num(2))).asText(); }

  // The browse over rows 2 to 9, columns 0 to 20 (four data rows inside the
  // frame), columns Code and Name, within `scope` (CAT); every pass notes the
  // current code ("eof" at the end) and the rows inside the frame.
  DbBrowseArgs browseOf(const Value& scope) {
    DbBrowseArgs a;
    a.top = 2;
    a.left = 0;
    a.bottom = 9;
    a.right = 20;
    a.columns = {{"Code", FIELDBLOCK("CODE"), txt("@!"), 0}, {"Name", FIELDBLOCK("NAME"), txt("@!"), 0}};
    a.goTop = [scope] { GOTOTOP(scope); };
    a.goBottom = [scope] { GOTOBOTT(scope); };
    if (!isEmptyScope(scope))
      a.inScope = [scope] { return isTrue(EOF_()) || FIELDGET(num(1)).asText() == scope.asText(); };
    a.afterStable = [this] {
      passes.push_back(isTrue(EOF_()) ? "eof" : code());
      screens.push_back(ui_->screenText(3, 8));
      int lit = 0;  // the data row (from 1) with the highlighted cell
      for (int row = 5; row <= 8; ++row)
        for (int col = 1; col <= 19; ++col)
          if (ui_->screenColours[row][col] == 0x70) lit = row - 4;
      litRows.push_back(lit);
    };
    a.scope = scope;
    a.keyField = "CAT";
    return a;
  }

  std::vector<std::string> passes;
  std::vector<std::string> screens;
  std::vector<int> litRows;
};

TEST_F(DbBrowseTest, DrawsAFramedBrowseAndRestoresTheScreen) {
  makeTable({"A01", "A02"});
  ui_->keys = {key::Esc};
  DB_BROWSE(browseOf({}));
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0], framedScreen({{"A01", "name A01"}, {"A02", "name A02"}}));
  EXPECT_EQ(litRows, std::vector<int>{1});
  EXPECT_EQ(ui_->screenText(), std::string(24, '\n'));  // the rectangle is restored
  EXPECT_EQ(LASTKEY(), key::Esc);
}

TEST_F(DbBrowseTest, AnEmptyScopeRefusesRecordMovesButPans) {
  makeTable({"A01", "A02"});
  GOTOTOP(txt("B"));  // no category B: the soft seek ends past the last key
  DbBrowseArgs a = browseOf(txt("B"));
  a.columns[1].width = 16;  // Code and Name no longer fit side by side
  ui_->keys = {key::Down, key::PgDn, key::CtrlPgDn, key::Right, key::Left, key::Esc};
  DB_BROWSE(a);
  EXPECT_EQ(passes, (std::vector<std::string>{"eof", "eof", "eof", "eof", "eof", "eof"}));
  ASSERT_EQ(screens.size(), 6u);
  auto heading = [&](int pass) { return screens[pass].substr(0, screens[pass].find('\n')); };
  EXPECT_EQ(heading(3), framed("Code"));
  EXPECT_EQ(heading(4), framed("Name"));  // Right panned to the second column
  EXPECT_EQ(heading(5), framed("Code"));
  EXPECT_EQ(screens[1].substr(screens[1].rfind('\n') + 1), framed(""));  // no row is shown
}

TEST_F(DbBrowseTest, TypingEditsTheCurrentCellUnlessTheKeyIsTheSwapKey) {
  makeTable({"A01", "A02"});
  rt().setPublic("_SWAPKEY", num('q'));
  // q is consumed; z starts an edit of Code with z, Enter ends it; the
  // highlight moves on to Name, where 5 starts an edit that Esc abandons.
  ui_->keys = {'q', 'z', key::Enter, '5', key::Esc, key::Esc};
  DB_BROWSE(browseOf({}));
  EXPECT_EQ(code(), "Z01");
  EXPECT_EQ(TRIM(FIELDGET(num(3))).asText(), "name A01");
  ASSERT_EQ(screens.size(), 6u);
  EXPECT_EQ(screens[3], framedScreen({{"Z01", "name A01"}, {"A02", "name A02"}}));
}

TEST_F(DbBrowseTest, InsInAScopedBrowseEditsTheNewRecordAtTheBottomAtOnce) {
  makeTable({"A01", "B01", "C01", "B02"});
  GOTOTOP(txt("B"));
  // No Enter after Ins: "###" lands in the new record's Code only when its
  // edit starts by itself (the browse ignores # otherwise).
  ui_->keys = {key::Ins, '#', '#', '#', key::Esc};
  DB_BROWSE(browseOf(txt("B")));
  EXPECT_EQ(LASTREC().asDouble(), 5);
  EXPECT_EQ(RECNO().asDouble(), 5);
  EXPECT_EQ(FIELDGET(num(1)).asText(), "B");
  EXPECT_EQ(code(), "###");
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens.back(), framedScreen({{"B01", "name B01"}, {"B02", "name B02"}, {"###", ""}}));
  EXPECT_EQ(litRows.back(), 3);  // the new record is current
}

TEST_F(DbBrowseTest, DelInAnUnscopedBrowseMovesToThePreviousRecordOrTheTop) {
  makeTable({"A01", "A02", "A03"});
  // Each Del is confirmed by closing the "Delete Item?" box with Enter.
  ui_->keys = {key::Down, key::Del, key::Enter, key::Del, key::Enter, key::Esc};
  DB_BROWSE(browseOf({}));
  EXPECT_EQ(passes, (std::vector<std::string>{"A01", "A02", "A01", "A03"}));
  EXPECT_EQ(ui_->eventsStartingWith("info Information: Delete Item?").size(), 2u);
  EXPECT_EQ(screens.back(), framedScreen({{"A03", "name A03"}}));
  DBGOTO(num(1));
  EXPECT_TRUE(DELETED().asLogical());
  DBGOTO(num(2));
  EXPECT_TRUE(DELETED().asLogical());
  DBGOTO(num(3));
  EXPECT_FALSE(DELETED().asLogical());
}

TEST_F(DbBrowseTest, DisplayOnceReadsNoKeyAndLightsNoCell) {
  makeTable({"A01"});
  DbBrowseArgs a = browseOf({});
  a.displayOnce = true;
  a.restore = false;
  a.frame = false;
  ui_->keys = {'z'};
  DB_BROWSE(a);
  EXPECT_EQ(passes.size(), 1u);
  EXPECT_EQ(ui_->keys.size(), 1u);
  EXPECT_EQ(ui_->screenLines[4].substr(0, 3), "A01");  // on the rectangle itself, kept
  EXPECT_EQ(ui_->screenColours[4][0], 0x07);
}

TEST_F(DbBrowseTest, AnElapsedWaitActsOnTheTimeoutKey) {
  makeTable({"A01"});
  DbBrowseArgs a = browseOf({});
  a.waitSeconds = 5;
  a.timeoutKey = key::Esc;
  DB_BROWSE(a);
  EXPECT_EQ(passes.size(), 1u);
  EXPECT_NEAR(clock_->slept, 5.0, 1e-6);
}

TEST_F(DbBrowseTest, ACellThatCannotBeEditedIgnoresTyping) {
  makeTable({"A01"});
  DbBrowseArgs a = browseOf({});
  a.columns[0].block = Value();  // Code shows nothing and cannot be edited
  ui_->keys = {'a', key::Enter, key::Esc};
  DB_BROWSE(a);
  EXPECT_EQ(passes.size(), 3u);
  EXPECT_EQ(code(), "A01");
  a.columns.clear();
  passes.clear();
  ui_->keys = {'a', key::Enter, key::Esc};
  DB_BROWSE(a);
  EXPECT_EQ(passes.size(), 3u);
}

TEST_F(DbBrowseTest, AnEditRefusedByAnotherProcessesLockLeavesTheRecord) {
  makeTable({"A01"}, true);
  DBCLOSEALL();
  TablePeer other("t", true, false);
  ASSERT_TRUE(other.lockRecord(1));
  openShared();
  DBGOTO(num(1));
  // x starts the edit; the lock is refused (the retry pauses take the keys).
  ui_->keys = {'x', 'y', key::Enter};
  DB_BROWSE(browseOf({}));
  EXPECT_EQ(ui_->eventsStartingWith("notice Information: Unable to lock record. Data not updated. (2 s)").size(), 1u);
  DBSKIP(num(0));
  EXPECT_EQ(code(), "A01");
}

}  // namespace
}  // namespace talvor
