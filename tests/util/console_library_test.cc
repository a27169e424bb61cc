// The browse helpers, prompts and record editor on the recording backend: the
// screen is compared as text, keys come from the backend's script.
#include <gtest/gtest.h>

#include <memory>

#include "gui/console.h"
#include "gui/entry_field.h"
#include "gui/recording_backend.h"
#include "gui/test_clock.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/key_codes.h"
#include "services/functions.h"
#include "services/keyboard.h"
#include "support/scratch_folder_test.h"
#include "support/table_peer.h"
#include "util/recording_ui_test.h"
#include "util/browse_navigation.h"
#include "util/prompts.h"
#include "util/record_editor.h"
#include "util/table_browser.h"

namespace talvor {
namespace {

Value num(int n) { return Value::integer(n); }
Value txt(const char* s) { return Value::text(s); }

class ConsoleLibrary : public RecordingUiTest {
 protected:
  void SetUp() override {
    RecordingUiTest::SetUp();
    rt().errorHandler = [this](RuntimeError& e) {
      errors.push_back(e);
      if (e.genCode == gen::ZeroDivisor) return ErrorAnswer{Answer::Substitute, num(0)};
      return ErrorAnswer{};
    };
  }
  // Table "t" (CODE C3, QTY N4, OK L) with one record per code, indexed on CODE.
  void makeTable(std::initializer_list<const char*> codes, bool shared = false) {
    DBCREATE(txt("t"), Value::array({fieldRow("CODE", "C", 3), fieldRow("QTY", "N", 4), fieldRow("OK", "L", 1)}));
    DBUSEAREA(Value::logical(false), Value(), txt("t"), Value(), Value::logical(shared));
    int qty = 1;
    for (const char* code : codes) {
      DBAPPEND();
      FIELDPUT(num(1), txt(code));
      FIELDPUT(num(2), num(qty++));
    }
    if (codes.size()) DBCREATEINDEX(txt("t"), txt("CODE"));
    DBGOTOP();
  }
  std::string code() { return TRIM(FIELDGET(num(1))).asText(); }

  std::vector<RuntimeError> errors;
};

TEST_F(ConsoleLibrary, ScopeEndsAndMovesWithinTheScope) {
  makeTable({"ABA", "AC", "ABZ", "AD", "B"});
  GOTOBOTT(txt("AB"));
  EXPECT_EQ(code(), "ABZ");
  GOTOTOP(txt("AB"));
  EXPECT_EQ(code(), "ABA");
  GOTOBOTT(txt("Z"));  // beyond every key: the last record
  EXPECT_EQ(code(), "B");
  EXPECT_FALSE(rt().settings.softSeek);
  EXPECT_FALSE(NORECORDS(txt("AB")).asLogical());
  EXPECT_TRUE(NORECORDS(txt("X")).asLogical());
  EXPECT_EQ(code(), "B");  // NORECORDS leaves the pointer

  // Three records left in the scope A after ABA: ABZ, AC, AD; then B is out.
  auto inA = [] { return FIELDGET(num(1)).asText()[0] == 'A'; };
  GOTOTOP(txt("A"));
  EXPECT_EQ(MOVEPOINTER(num(5), inA).asDouble(), 3);
  EXPECT_EQ(code(), "AD");
  GOTOTOP(txt("AC"));  // the end of the table stops the walk as well
  EXPECT_EQ(MOVEPOINTER(num(5), [] { return true; }).asDouble(), 2);
  EXPECT_EQ(code(), "B");
  GOTOTOP();
  DBSKIP(num(1));
  EXPECT_EQ(MOVEPOINTER(num(-5), [] { return true; }).asDouble(), -1);
  EXPECT_EQ(code(), "ABA");
  EXPECT_FALSE(BOF().asLogical());
  EXPECT_EQ(MOVEPOINTER(num(0), inA).asDouble(), 0);

  EXPECT_TRUE(NOHORIZ(num(key::Left)).asLogical());
  EXPECT_TRUE(NOHORIZ(num(key::CtrlEnd)).asLogical());
  EXPECT_FALSE(NOHORIZ(num(key::Up)).asLogical());
}

TEST_F(ConsoleLibrary, BrowseShowsAPageAndTheHighlightFollowsTheRecord) {
  makeTable({"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"});
  Browse b = TBROWSEDB(2, 1, 6, 30);  // a heading, a separator and 3 rows
  b.headSep = "\xCD\xD1\xCD";
  b.colSep = " \xB3 ";
  b.addColumn({"Code", Value::block([](auto) { return FIELDGET(num(1)); }), {}, 0});
  b.addColumn({"Qty", Value::block([](auto) { return FIELDGET(num(2)); }), {}, 0});
  STABLE(b);
  EXPECT_EQ(ui_->screenText(2, 6),
            " Code \xB3 Qty\n"
            " \xCD\xCD\xCD\xCD\xCD\xD1\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\n"
            " AAA  \xB3    1\n BBB  \xB3    2\n CCC  \xB3    3");
  EXPECT_EQ(ui_->screenColours[4][1], 0x70);  // the current cell in the enhanced colour
  b.pageDown();
  while (!b.stabilize()) {
  }
  EXPECT_EQ(code(), "DDD");
  EXPECT_EQ(ui_->screenText(4, 6), " DDD  \xB3    4\n EEE  \xB3    5\n FFF  \xB3    6");
  b.goBottom();
  b.down();  // at the end: nothing moves
  while (!b.stabilize()) {
  }
  EXPECT_EQ(code(), "FFF");
  EXPECT_EQ(b.rowPos(), 3);
  EXPECT_EQ(ui_->screenColours[6][1], 0x70);
  b.right();
  STABLE(b);
  EXPECT_EQ(b.colPos(), 2);
  EXPECT_EQ(ui_->screenColours[6][10], 0x70);
  // FORCESTBL brings the display back to the current record.
  DBGOTOP();
  DBSKIP(num(4));
  EXPECT_TRUE(FORCESTBL(b).asLogical());
  EXPECT_EQ(code(), "EEE");
}

TEST_F(ConsoleLibrary, ForcestblOnAnEmptyTableGoesToTheTop) {
  makeTable({});
  Browse b = TBROWSEDB(0, 0, 5, 40);
  b.addColumn({"Code", Value::block([](auto) { return FIELDGET(num(1)); }), {}, 0});
  EXPECT_TRUE(FORCESTBL(b).asLogical());
  EXPECT_TRUE(EOF_().asLogical());
  EXPECT_TRUE(b.stable());
}

TEST_F(ConsoleLibrary, CntrgetCentresThePromptAndReadsTheValue) {
  ui_->keys = {'x', 'y', key::Enter};
  const Value value = CNTRGET({txt("Part no.: "), Value::text(std::string(20, 'a')), num(12), txt("@!")});
  EXPECT_EQ(value.asText(), "XY" + std::string(18, 'a'));
  EXPECT_EQ(ui_->screenLines[12].substr(25, 10), "Part no.: ");
  EXPECT_EQ(ui_->screenLines[12].substr(36, 20), "XY" + std::string(18, 'a'));
  // A valid condition that does not compile raises the error naming it.
  CNTRGET({txt("Qty"), num(5), num(3), Value(), txt("qty >")});
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().genCode, gen::SyntaxError);
  EXPECT_EQ(errors.back().operation, "qty >");
  // So does a picture with a function letter that does not exist.
  GETNEW(num(1), num(1), elementBlock(Value::array({num(1)}), 0), txt("@Q"));
  EXPECT_EQ(errors.back().operation, "@Q");
}

TEST_F(ConsoleLibrary, EditrecAppendsForRecordZeroAndWritesOnlyCountFields) {
  makeTable({"AAA"});
  // The notice is closed with Enter; CODE gets "zz", QTY 42; PgDn accepts.
  ui_->keys = {key::Enter, 'z', 'z', key::Enter, '4', '2', key::PgDn};
  EXPECT_TRUE(EDITREC(num(5), num(10), num(12), num(40), num(0), num(2)).asLogical());
  EXPECT_EQ(LASTREC().asDouble(), 2);
  EXPECT_EQ(code(), "ZZ");
  EXPECT_EQ(FIELDGET(num(2)).asDouble(), 42);
  EXPECT_EQ(ui_->eventsStartingWith("info Information: Enter Details. <Pg Dn> To Accept.").size(), 1u);
  EXPECT_EQ(ui_->screenText(5, 12), std::string(7, '\n'));  // the rectangle is restored (blank)

  // A count below the field count leaves the rest of an existing record alone.
  DBGOTO(num(1));
  FIELDPUT(num(3), Value::logical(true));
  ui_->keys = {key::Enter, 'q', key::PgDn};
  EXPECT_TRUE(EDITREC(num(5), num(10), num(12), num(40), num(1), num(1)).asLogical());
  EXPECT_EQ(code(), "QAA");
  EXPECT_EQ(FIELDGET(num(2)).asDouble(), 1);
  EXPECT_TRUE(FIELDGET(num(3)).asLogical());

  // Esc ends the read: nothing is written.
  ui_->keys = {key::Enter, 'w', key::Esc};
  EXPECT_FALSE(EDITREC(num(5), num(10), num(12), num(40), num(1), num(1)).asLogical());
  EXPECT_EQ(code(), "QAA");
}

TEST_F(ConsoleLibrary, ReaditRefusedByALockOfAnotherProcess) {
  makeTable({"AAA"}, true);
  DBCLOSEALL();
  TablePeer other("t", true, false);
  ASSERT_TRUE(other.lockRecord(1));
  DBUSEAREA(Value::logical(false), Value(), txt("t"), Value(), Value::logical(true));
  DBGOTO(num(1));
  ui_->keys = {'x', key::Enter};
  const Value field = GETNEW(num(3), num(3), Value::block([](std::span<const Value> a) {
                               if (!a.empty()) FIELDPUT(num(1), a[0]);
                               return FIELDGET(num(1));
                             }));
  EXPECT_FALSE(READIT(Value::logical(true), field).asLogical());
  EXPECT_EQ(ui_->eventsStartingWith("notice Information: Unable to lock record. Data not updated. (2 s)").size(), 1u);
  // The keys only shortened the retry pauses: nothing was edited.
  EXPECT_EQ(code(), "AAA");
}

TEST_F(ConsoleLibrary, PromptsShowTheirBoxes) {
  COMPLETE(num(1), num(3));
  BELL(num(2));
  COMPLETE(num(1), num(0));  // divides by zero: the handler's 0
  HELLO();
  EXPECT_EQ(ui_->events, (std::vector<std::string>{
                              "info Information: Percentage Complete:  33", "alert Alert: \n\x07",
                              "alert Alert: \n\x07", "info Information: Percentage Complete:   0",
                              "info Information: HELLO"}));
  rt().setPublic("_HELP", num(7));
  EXPECT_EQ(YN({txt("Delete Item?")}).asDouble(), 1);
  EXPECT_EQ(OK().asDouble(), 1);
  EXPECT_EQ(GETDEV({num(5), num(5)}).asDouble(), 1);
  EXPECT_EQ(rt().findPublic("_HELP")->asDouble(), 7);
  EXPECT_EQ(ui_->screenText(), std::string(24, '\n'));  // every box was taken away again
}

TEST_F(ConsoleLibrary, StatdspAndPaintscrDrawTheFrame) {
  rt().setPublic("_FOOTER", txt("ACME"));
  rt().setPublic("_SCRNMSG", txt("F1 Help"));
  PAINTSCR({txt("Main Menu"), Value::logical(true), num(20), txt("v1")});
  EXPECT_EQ(ui_->eventsStartingWith("info Information: Main Menu").size(), 1u);
  const std::string dark(1, '\xB2'), light(1, '\xB0');
  EXPECT_EQ(ui_->screenLines[0].substr(0, 8), dark + " ACME " + dark);
  EXPECT_EQ(ui_->screenLines[0].substr(70, 2), "v1");
  EXPECT_EQ(ui_->screenLines[1].substr(0, 3), dark + light + light);
  EXPECT_EQ(ui_->screenLines[3].substr(0, 3), dark + "  ");  // the middle is cleared
  EXPECT_EQ(ui_->screenLines[24].substr(36, 7), "F1 Help");
  EXPECT_EQ(ui_->screenLines[24][77], '\xE3');
  STATDSP({txt("Saved")});
  EXPECT_EQ(ui_->screenLines[23].substr(1, 78), std::string(36, ' ') + "Saved" + std::string(37, ' '));
  EXPECT_EQ(ui_->screenColours[23][1], 0x70);  // inverse
  EXPECT_EQ(rt().settings.colours, "W/N,N/W,N,N,N/W");
  EXPECT_EQ(BLANK(txt("abcde")).asText(), "     ");
  EXPECT_TRUE(BLANK(Value::logical(true)).asLogical());
  EXPECT_EQ(FILL_OUT(txt("ABC"), num(5)).asText(), "ABC  ");
  EXPECT_EQ(FILL_OUT(Value::text(std::string(90, 'x'))).asText().size(), 90u);
}

TEST_F(ConsoleLibrary, ButtonMenuAndPasswordDialog) {
  ui_->keys = {key::Down, key::Down, key::Enter};
  EXPECT_EQ(DECBOXBUTTON(Value::array({txt("Add"), txt("Change"), txt("Delete")})).asDouble(), 3);
  ui_->keys = {key::Esc};
  EXPECT_EQ(DECBOXBUTTON(Value::array({txt("Add")})).asDouble(), 0);
  ui_->keys = {key::Tab, key::Enter};  // from Add to CANCEL
  EXPECT_EQ(DECBOXBUTTON(Value::array({txt("Add")})).asDouble(), 0);
  const ValueArray seven(7, txt("x"));
  ui_->keys = {key::Enter, key::Enter};
  EXPECT_EQ(DECBOXBUTTON(Value::array(seven)).asDouble(), 1);
  EXPECT_EQ(ui_->eventsStartingWith("alert Alert: Too Many Choices - need to modify function DecBoxButton").size(), 1u);
  DECBOXBUTTON(Value::array());
  EXPECT_EQ(errors.back().genCode, gen::BoundError);

  Value word = txt("old");
  ui_->keys = {key::Backspace, key::Backspace, key::Backspace, 's', 'e', 'c', key::Enter};
  EXPECT_TRUE(MSGPWORD(txt("Sign in"), txt("Password:"), word).asLogical());
  EXPECT_EQ(word.asText(), "sec");
  ui_->keys = {'x', key::Tab, 'c'};  // typed into the field, then the Cancel button's letter
  EXPECT_FALSE(MSGPWORD(txt("Sign in"), txt("Password:"), word).asLogical());
  EXPECT_EQ(word.asText(), "sec");
}

}  // namespace
}  // namespace talvor
