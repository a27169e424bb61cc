// The lookup window on the recording backend: the reference table ITYPE is
// opened through the index-definition table; keys come from the backend's
// script (the first closes the lookup's information box).
#include "util/lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/console.h"
#include "rdd/procedure_helpers.h"
#include "services/functions.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "util/library_tables.h"

namespace talvor {
namespace {

Value num(int n) { return Value::integer(n); }
Value txt(const char* s) { return Value::text(s); }

const std::string kPlainHint = "info Information:  <Esc> - Exit without Validation; <Enter> to Accept OR Cursor Keys ";
const std::string kAddHint =
    "info Information:  <Esc>-Exit without Validation; <Ins>-Add ; <Enter> to Accept OR Cursor Keys ";

// The caller has "quote" open in its own area; ITYPE (CODE C6, NAME C20, QTY
// N5, indexed on CODE) holds 01, A1 and B1.
class LookupTest : public LibraryTablesTest {
 protected:
  void SetUp() override {
    LibraryTablesTest::SetUp();
    writeItems("itype", {{"B1", "beta"}, {"01", "zero one"}, {"A1", "alpha"}}, {"itype"});
    writeItems("quote", {{"Q1", "quote"}});
    writeIndexDefinitions({{"ITYPE", "itype", "", "itype", "CODE"}});
    inFreeArea("quote");
    callerArea = currentAreaNumber();
    SETPOS(num(3), num(21));  // the cursor after a one-character entry at column 20
  }

  // LOOKUP's arguments after the entry: the table, CODE under "Code" in rows 5
  // to 15, columns 10 to 50, with the index given.
  static ValueArray lookupArgs(const char* index = "itype") {
    return {txt("itype"), txt("CODE"), txt("Code"), num(5), num(10), num(15), num(50), txt(index)};
  }

  void expectCallerSelectedAndScreenRestored() {
    EXPECT_EQ(currentAreaNumber(), callerArea);
    EXPECT_EQ(ui_->screenText(4, 23), std::string(19, '\n'));
  }

  int callerArea = 0;
};

TEST_F(LookupTest, AnEntryFoundDirectlyShowsNothingAndClosesTheTable) {
  // By the index file, by the order number and, without an index, by a scan.
  const struct {
    const char* index;
    const char* entry;
  } cases[] = {{"itype", "A1    "}, {"1", "B1    "}, {"", "01    "}};
  for (const auto& c : cases) {
    Value entry = txt(c.entry);
    EXPECT_TRUE(LOOKUP(entry, lookupArgs(c.index)).asLogical()) << c.index << c.entry;
    EXPECT_EQ(entry.asText(), c.entry);
    EXPECT_EQ(openAreaOf("ITYPE"), 0) << c.index << c.entry;
    EXPECT_EQ(openAreaOf("INDEXDEF"), 0);
    EXPECT_EQ(currentAreaNumber(), callerArea);
  }
  EXPECT_TRUE(ui_->events.empty());
}

TEST_F(LookupTest, EscLeavesTheEntryAndTheCallerSeesBackspace) {
  Value entry = txt("Q");
  ui_->keys = {key::Enter, key::Down, key::Esc};
  EXPECT_TRUE(LOOKUP(entry, lookupArgs()).asLogical());
  EXPECT_EQ(entry.asText(), "Q");
  EXPECT_EQ(LASTKEY(), key::Backspace);
  EXPECT_EQ(INKEY(), 0);  // the Backspace was read, not left waiting
  EXPECT_NE(openAreaOf("ITYPE"), 0);  // the table stays open after a browse
  EXPECT_EQ(ui_->events, (std::vector<std::string>{kPlainHint}));
  expectCallerSelectedAndScreenRestored();
}

TEST_F(LookupTest, EnterTakesTheRecordsFirstFieldIntoTheEntry) {
  // The browse starts on the top record (01); Down, or typing a or b (which
  // seeks A or B), chooses the record.
  const struct {
    std::vector<int> keys;
    const char* taken;
  } cases[] = {{{key::Down, key::Enter}, "A1    "}, {{'b', key::Enter}, "B1    "}, {{'a', key::Enter}, "A1    "},
               {{key::Enter}, "01    "}};
  for (const auto& c : cases) {
    SETPOS(num(3), num(21));
    Value entry = txt("Q");
    ui_->keys = {key::Enter};
    ui_->keys.insert(ui_->keys.end(), c.keys.begin(), c.keys.end());
    EXPECT_TRUE(LOOKUP(entry, lookupArgs()).asLogical());
    EXPECT_EQ(entry.asText(), c.taken);
    EXPECT_EQ(LASTKEY(), key::Backspace);
    // The entry is shown where it stands, in the swapped colours.
    EXPECT_EQ(ui_->screenLines[3].substr(20, 6), c.taken);
    EXPECT_EQ(ui_->screenColours[3][20], 0x70);
    EXPECT_EQ(rt().settings.colours, "W/N,N/W,N,N,N/W");
    expectCallerSelectedAndScreenRestored();
  }
}

TEST_F(LookupTest, TypingInABrowseWithoutAnIndexMovesNothingAndRaisesNothing) {
  // Without an index there is no order to seek the typed character in: the
  // key is taken and the browse stays on its record.
  Value entry = txt("Q");
  ui_->keys = {key::Enter, key::Down, 'b', '0', key::Enter};
  EXPECT_TRUE(LOOKUP(entry, lookupArgs("")).asLogical());
  EXPECT_EQ(entry.asText(), "01    ");  // the second record in natural order
  EXPECT_TRUE(errors.empty());
  expectCallerSelectedAndScreenRestored();
}

TEST_F(LookupTest, InsRunsTheAddActionAndDelDeletesNothing) {
  rt().setPublic("_HELP", num(7));
  std::vector<double> helpInAction;
  ValueArray args = lookupArgs();
  args.resize(14);
  args[13] = Value::block([&](auto) {
    helpInAction.push_back(rt().findPublic("_HELP")->asDouble());
    return Value();
  });
  Value entry = txt("Q");
  ui_->keys = {key::Enter, key::Del, key::Ins, key::Esc};
  EXPECT_TRUE(LOOKUP(entry, args).asLogical());
  EXPECT_EQ(helpInAction, std::vector<double>{9003});
  EXPECT_EQ(rt().findPublic("_HELP")->asDouble(), 7);
  EXPECT_EQ(ui_->events, (std::vector<std::string>{kAddHint}));  // no "Delete Item?"
  selectArea(openAreaOf("ITYPE"));
  EXPECT_EQ(RECCOUNT().asDouble(), 3);
  DBGOTOP();
  EXPECT_FALSE(DELETED().asLogical());
}

TEST_F(LookupTest, ALookupInsideTheAddActionKeepsTheOuterLookupsEntry) {
  Value inner = txt("Z");
  ValueArray args = lookupArgs();
  args.resize(14);
  args[13] = Value::block([&](auto) {
    SETPOS(num(1), num(1));
    LOOKUP(inner, lookupArgs());
    return Value();
  });
  Value outer = txt("Q");
  // Outer: close the hint, Ins. Inner: close the hint, b, Enter. Outer: Enter
  // takes the record the inner lookup left current.
  ui_->keys = {key::Enter, key::Ins, key::Enter, 'b', key::Enter, key::Enter};
  EXPECT_TRUE(LOOKUP(outer, args).asLogical());
  EXPECT_EQ(inner.asText(), "B1    ");
  EXPECT_EQ(outer.asText(), "B1    ");
  EXPECT_EQ(ui_->screenLines[1].substr(0, 6), "B1    ");  // each shown at its own place
  EXPECT_EQ(ui_->screenLines[3].substr(20, 6), "B1    ");
}

TEST_F(LookupTest, AnUnavailableTableAcceptsTheEntry) {
  Value entry = txt("Q");
  ValueArray args = lookupArgs();
  args[0] = txt("NOPE");
  EXPECT_TRUE(LOOKUP(entry, args).asLogical());
  EXPECT_EQ(entry.asText(), "Q");
  EXPECT_EQ(ui_->events, (std::vector<std::string>{
                             "alert Alert: Unable to open NOPE. Try rebuilding index files.",
                             "notice Information:  Entry Not Validated. Database Unavailable.  (2 s)", "notice closed"}));
  EXPECT_EQ(currentAreaNumber(), callerArea);
}

TEST_F(LookupTest, Lookup1AndLookupbDecideByTheLastKeyAndPassSixteenArguments) {
  Value entry = txt("Q");
  for (int k : {key::Up, key::Down, key::PgUp, key::PgDn}) {
    pushKey(k);
    INKEY();
    EXPECT_TRUE(LOOKUP1(entry, lookupArgs()).asLogical());
  }
  Value empty = txt("      ");
  pushKey('x');
  INKEY();
  EXPECT_TRUE(LOOKUPB(empty, lookupArgs()).asLogical());
  EXPECT_TRUE(ui_->events.empty());
  EXPECT_EQ(openAreaOf("ITYPE"), 0);  // not even opened

  // Left with Enter, LOOKUP1 looks up; all sixteen arguments make adding offered.
  pushKey(key::Enter);
  INKEY();
  ui_->keys = {key::Enter, key::Esc};
  EXPECT_TRUE(LOOKUP1(entry, lookupArgs()).asLogical());
  EXPECT_EQ(ui_->events, (std::vector<std::string>{kAddHint}));
  // LOOKUPB of an empty entry after Enter looks up as well.
  selectArea(callerArea);
  pushKey(key::Enter);
  INKEY();
  ui_->keys = {key::Enter, key::Esc};
  EXPECT_TRUE(LOOKUPB(empty, lookupArgs()).asLogical());
  EXPECT_EQ(ui_->events.size(), 2u);
}

}  // namespace
}  // namespace talvor
