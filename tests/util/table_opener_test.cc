/*
 * Checks the routines that open tables by alias through the definition table (INDEXDEF):
 * STRIPSPACE's handling of the alias text; OPNALIAS choosing the folder, the share mode and the
 * index files; OPNDBF with index names given as arguments, and its retries on a table held
 * elsewhere; MAKETEMP copying a table and its indexes into a defined folder; and CLOSDATA with
 * CLOSEDATAFILE. After each success or failure the checks also expect the definition table to be
 * closed and, on failure, the caller's area to be selected again.
 */
#include "util/table_opener.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "rdd/area_registry.h"
#include "rdd/dbf_area.h"
#include "rdd/file_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/conversions.h"
#include "services/expr/expression.h"
#include "services/functions.h"
#include "util/library_functions.h"
#include "util/library_tables.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

TEST(Stripspace, RemovesBlanksAndMeasuresTheFirstWord) {
  struct Case {
    const char* in;
    const char* out;
    int length;
  } cases[] = {{"AB CD", "ABCD", 2}, {"ABC", "ABC", 8}, {" AB C", "ABC", 3}, {"", "", 8}, {"ITEMS 2", "ITEMS2", 5}};
  for (const auto& c : cases) {
    int length = 0;
    EXPECT_EQ(STRIPSPACE(Value::text(c.in), length).asText(), c.out) << c.in;
    EXPECT_EQ(length, c.length) << c.in;
  }
}

// ITEMS lives in data/ (written DATA\ in indexdef) with the index files itemsa
// (CODE), itemsb and itemsc; NOTES has no index; NINE has nine index rows.
class TableOpener : public LibraryTablesTest {
 protected:
  void SetUp() override {
    LibraryTablesTest::SetUp();
    fs::create_directories("data");
    // The records are written in the order C, A, B, so the first order's top record, A, is not
    // record 1.
    writeItems("data/ITEMS", {{"C", "third"}, {"A", "first"}, {"B", "second"}}, {"itemsa", "itemsb", "itemsc"});
    writeItems("notes", {{"N1", "note"}});
    std::vector<std::string> nine;
    for (int i = 1; i <= 9; ++i) nine.push_back("nine" + std::to_string(i));
    writeItems("nine", {{"X", "x"}}, nine);
    std::vector<DefinitionRow> rows = {
        {"ITEMS", "items", "DATA\\", "itemsa", "CODE"},
        {"ITEMS", "", "", "itemsb", "NAME"},
        {"ITEMS", "", "", "itemsc", "STR(QTY,5)"},
        {"NOTES", "notes", "", "", ""},
    };
    // NINE gets nine definition rows, but OPNALIAS attaches only seven of them.
    for (const auto& n : nine) rows.push_back({"NINE", "nine", "", n, "CODE"});
    writeIndexDefinitions(rows);
  }

  // The cast gives access to isShared, which the Value-level functions do not report.
  static DbfArea* table() { return dynamic_cast<DbfArea*>(currentArea()); }
  // Counts the orders by asking ORDNAME for positions 1, 2, ... until it returns empty text.
  static int orderCount() {
    int n = 0;
    while (!ORDNAME(Value::integer(n + 1)).asText().empty()) ++n;
    return n;
  }
  // The code is returned untrimmed, so the expected values carry CODE's padding.
  static std::string code() { return FIELDGET(Value::integer(1)).asText(); }
};

TEST_F(TableOpener, OpensByAliasWithItsIndexesAndClosesTheDefinitions) {
  DBSELECTAREA(Value::integer(5));
  // A lowercase alias is found, and false as the second argument opens the table shared.
  ASSERT_TRUE(OPNALIAS(Value::text("items"), Value::logical(false)).asLogical());
  EXPECT_EQ(ALIAS().asText(), "ITEMS");
  EXPECT_TRUE(table()->isShared());
  EXPECT_EQ(orderCount(), 3);
  EXPECT_EQ(ORDNAME(Value::integer(2)).asText(), "itemsb");
  EXPECT_EQ(INDEXORD().asDouble(), 1);
  // OPNALIAS leaves the table on order 1 at its top record.
  EXPECT_EQ(code(), "A     ");  // the top record of the first order
  EXPECT_EQ(openAreaOf("INDEXDEF"), 0);
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(TableOpener, AnAliasAlreadyOpenIsSelectedOrReopenedExclusivelyOnItsRecord) {
  ASSERT_TRUE(OPNALIAS(Value::text("ITEMS"), Value::logical(false)).asLogical());
  const int area = currentAreaNumber();
  ORDSETFOCUS(Value::integer(2));
  DBSEEK(Value::text("B"));
  ASSERT_EQ(code(), "B     ");
  DBSELECTAREA(Value::integer(9));

  // Shared: selected, first order, top record; nothing reopened.
  ASSERT_TRUE(OPNALIAS(Value::text("ITEMS"), Value::logical(false)).asLogical());
  EXPECT_EQ(currentAreaNumber(), area);
  EXPECT_EQ(INDEXORD().asDouble(), 1);
  EXPECT_EQ(code(), "A     ");

  // Exclusive: closed and reopened exclusively, on the record that was current.
  DBSEEK(Value::text("C"));
  const double before = RECNO().asDouble();
  // A request for exclusive use closes the shared area and reopens it exclusively, on the record
  // that was current and with all three indexes.
  ASSERT_TRUE(OPNALIAS(Value::text("ITEMS"), Value::logical(true)).asLogical());
  EXPECT_FALSE(table()->isShared());
  EXPECT_EQ(RECNO().asDouble(), before);
  EXPECT_EQ(orderCount(), 3);
}

TEST_F(TableOpener, IndexSelectionByUseIndexesEmptyNameNineRowsAndASecondAlias) {
  // False as the third argument opens ITEMS without any index, on record 1 in natural order.
  ASSERT_TRUE(OPNALIAS(Value::text("ITEMS"), Value::logical(false), Value::logical(false)).asLogical());
  EXPECT_EQ(orderCount(), 0);
  EXPECT_EQ(RECNO().asDouble(), 1);
  ASSERT_TRUE(OPNALIAS(Value::text("NOTES"), Value::logical(false)).asLogical());
  EXPECT_EQ(orderCount(), 0);
  ASSERT_TRUE(OPNALIAS(Value::text("NINE"), Value::logical(false)).asLogical());
  EXPECT_EQ(orderCount(), 7);
  EXPECT_EQ(ORDNAME(Value::integer(7)).asText(), "nine7");
  // ITEMS 2 opens the table of ITEMS a second time, as ITEMS2.
  ASSERT_TRUE(OPNALIAS(Value::text("ITEMS 2"), Value::logical(false)).asLogical());
  EXPECT_EQ(ALIAS().asText(), "ITEMS2");
  EXPECT_GT(openAreaOf("ITEMS"), 0);
  EXPECT_EQ(orderCount(), 3);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(TableOpener, TheFolderFollowsSecurityUniqueMultiAndServerOnly) {
  fs::create_directories("data/bob");
  fs::create_directories("net");
  writeItems("data/bob/per", {{"U", "user"}});
  writeItems("data/per", {{"P", "path"}});
  writeItems("net/per", {{"N", "network"}});
  struct Case {
    bool unique, multi, multi1, security, serverOnly;
    const char* from;
  } cases[] = {
      {true, true, true, true, false, "user"},       {true, true, true, false, true, "path"},
      {false, true, false, false, false, "network"}, {false, false, true, false, false, "path"},
      {false, false, true, false, true, "network"},  {false, true, false, false, true, "path"},
  };
  for (const auto& c : cases) {
    // The last three fields of the row are the UNIQUE, MULTI and MULTI1 flags of the case.
    writeIndexDefinitions({{"PER", "per", "DATA\\", "", "", c.unique, c.multi, c.multi1}});
    rt().setPublic("_SECURITY", Value::logical(c.security));
    rt().setPublic("_SERVERONLY", Value::logical(c.serverOnly));
    // _USER is padded, yet the user folder found is data/bob, so its trailing blanks are dropped.
    rt().setPublic("_USER", Value::text("bob   "));
    rt().setPublic("_NETWORK", Value::text("NET\\"));
    // With server-only set, MULTI1 without MULTI reads from the network folder while MULTI without
    // MULTI1 stays in the path; without it, MULTI alone picks the network folder.
    ASSERT_TRUE(OPNALIAS(Value::text("PER"), Value::logical(false)).asLogical()) << c.from;
    EXPECT_EQ(trimRight(FIELDGET(Value::integer(2)).asText()), c.from);
    // The earlier form has no server-only rule: MULTI alone decides.
    DBCLOSEAREA();
    ASSERT_TRUE(OPNALIASOLD(Value::text("PER"), Value::logical(false)).asLogical()) << c.from;
    const char* old = c.unique ? (c.security ? "user" : "path") : (c.multi ? "network" : "path");
    EXPECT_EQ(trimRight(FIELDGET(Value::integer(2)).asText()), old);
    DBCLOSEAREA();
  }
}

TEST_F(TableOpener, EachFailureShowsItsWarningAndReturnsToTheCallersArea) {
  // With itemsb.ntx removed, ITEMS fails at its index files rather than at its table.
  fs::remove("data/itemsb.ntx");
  writeIndexDefinitions({
      {"ITEMS", "items", "DATA\\", "itemsa", "CODE"},
      {"ITEMS", "", "", "itemsb", "NAME"},
      {"GONE", "gone", "DATA\\", "", ""},
      {"FLOP", "flop", "A:\\", "", "", false, false, false, true},
      {"NONAME", "", "DATA\\", "", ""},
      {"NOFOLDER", "t", "NOWHERE\\", "", ""},
  });
  struct Case {
    const char* alias;
    std::vector<std::string> alerts;
  } cases[] = {
      {"nosuchtable", {"Unable to open NOSUCHTA. Try rebuilding index files."}},
      {"GONE", {"Unable to open DATA\\gone.DBF. File does not exist"}},
      {"FLOP", {"Unable to open A:\\flop.DBF. File does not exist", "Check floppy is in the correct drive"}},
      {"NONAME", {"Unable to open DATA\\.DBF. File does not exist"}},
      {"NOFOLDER", {"Unable to open NOWHERE\\t.DBF. File does not exist"}},
      {"ITEMS", {"Unable to Open Index Files"}},
  };
  for (const auto& c : cases) {
    // The UI events are cleared, so each case sees only its own alerts.
    ui_->events.clear();
    DBSELECTAREA(Value::integer(3));
    EXPECT_FALSE(OPNALIAS(Value::text(c.alias), Value::logical(false)).asLogical()) << c.alias;
    std::vector<std::string> shown;
    for (const auto& a : alerts()) shown.push_back(a.substr(std::string("alert Alert: ").size()));
    EXPECT_EQ(shown, c.alerts) << c.alias;
    EXPECT_EQ(currentAreaNumber(), 3);
    EXPECT_EQ(openAreaOf("INDEXDEF"), 0);
    EXPECT_EQ(openAreaOf(c.alias), 0);
  }
  // The missing index was announced first by the self-closing notice.
  EXPECT_EQ(notices(), std::vector<std::string>{
                           "notice Information: Index file DATA\\itemsb.NTX not found. Try rebuilding index files (2 s)"});
  EXPECT_TRUE(errors.empty());
}

TEST_F(TableOpener, OpndbfAttachesTheIndexesItsArgumentCountNames) {
  auto text = [](const char* s) { return Value::text(s); };
  const ValueArray all{text("nine"),  Value::logical(false), text("nine1"), text("nine2"), text("nine3"),
                       text("nine4"), text("nine5"),          text("NINE"),  text("nine6"), text("nine7")};
  // The eighth argument, NINE, adds no order, while nine6 and nine7 after it still attach.
  const int expected[] = {0, 0, 1, 2, 3, 4, 5, 5, 6, 7};  // by argument count 1..10
  for (std::size_t count = 1; count <= all.size(); ++count) {
    ASSERT_TRUE(OPNDBF(ValueArray(all.begin(), all.begin() + static_cast<long>(count))).asLogical());
    EXPECT_EQ(orderCount(), expected[count - 1]) << count;
    EXPECT_EQ(ALIAS().asText(), "NINE");
    DBCLOSEAREA();
  }
  // An alias already open is only selected: its orders stay as they are.
  ASSERT_TRUE(OPNDBF({text("nine"), Value::logical(false), text("nine1"), text("nine2")}).asLogical());
  const int area = currentAreaNumber();
  DBSELECTAREA(Value::integer(20));
  // OPNDBF on an alias already open only selects it, so the two orders from the first call stay.
  ASSERT_TRUE(OPNDBF({text("nine"), Value::logical(false)}).asLogical());
  EXPECT_EQ(currentAreaNumber(), area);
  EXPECT_EQ(orderCount(), 2);
}

// Another process holds "nine" exclusively until it is asked to let go.
TEST_F(TableOpener, OpndbfRetriesElevenTimesWhileAnotherProcessHoldsTheTable) {
  // A releaseAt of 4 lets the child go after four refusals; a releaseAt of 0 lets it go only after
  // OPNDBF has given up.
  for (const int releaseAt : {4, 0}) {
    int down[2], up[2];
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(up), 0);
    const pid_t child = fork();
    if (child == 0) {
      rt().reset();
      // False as the last argument opens nine exclusively, so the parent's exclusive open is
      // refused until the child closes it.
      DBUSEAREA(Value::logical(false), Value(), Value::text("nine"), Value(), Value::logical(false));
      char c = 'h';
      (void)!write(up[1], &c, 1);
      (void)!read(down[0], &c, 1);
      DBCLOSEALL();
      (void)!write(up[1], &c, 1);
      _exit(0);
    }
    char c;
    ASSERT_EQ(read(up[0], &c, 1), 1);
    auto clock = std::make_shared<SignallingClock>(releaseAt, down[1], up[0]);
    setClock(clock);
    refusals = 0;
    // OPNDBF pauses one second after each refusal, so the clock's time equals the refusal count.
    const bool opened = OPNDBF({Value::text("nine"), Value::logical(true)}).asLogical();
    if (releaseAt) {
      EXPECT_TRUE(opened);
      EXPECT_EQ(refusals, releaseAt);
      EXPECT_NEAR(clock->time, releaseAt, 1e-6);  // a 1-second pause after each refusal
      DBCLOSEAREA();
    } else {
      EXPECT_FALSE(opened);
      EXPECT_EQ(refusals, 11);
      EXPECT_NEAR(clock->time, 11, 1e-6);
      EXPECT_FALSE(USED().asLogical());
      (void)!write(down[1], &c, 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {down[0], down[1], up[0], up[1]}) close(fd);
  }
}

TEST_F(TableOpener, MaketempCopiesTheTableAndBuildsMissingIndexes) {
  // HERE is defined in the current folder, written with a trailing backslash, so MAKETEMP finds it
  // already in place.
  const std::string here = CURDIR().asText() + "\\";
  fs::create_directories("tmp");
  writeItems("work", {{"W2", "two"}, {"W1", "one"}}, {"worka"});
  writeIndexDefinitions({
      {"WORK", "work", "TMP\\", "worka", "CODE"},
      {"WORK", "work", "", "workb", "UPPER(NAME)"},
      {"WORK", "work", "", "workc", "CODE +"},
      {"HERE", "items", here, "", ""},
  });
  // Already where it belongs, or open: false and nothing copied; not defined: true.
  EXPECT_FALSE(MAKETEMP(Value::text("here")).asLogical());
  EXPECT_TRUE(MAKETEMP(Value::text("undefined")).asLogical());
  inFreeArea("work");
  EXPECT_FALSE(MAKETEMP(Value::text("work")).asLogical());
  DBCLOSEAREA();
  EXPECT_TRUE(fs::is_empty("tmp"));

  DBSELECTAREA(Value::integer(4));
  // Area 4 is selected first so the check can confirm that MAKETEMP selects it again after
  // copying.
  EXPECT_TRUE(MAKETEMP(Value::text("work")).asLogical());
  EXPECT_EQ(currentAreaNumber(), 4);
  // The table and its existing index are copied byte for byte into tmp.
  EXPECT_TRUE(fileBytes("tmp/work.dbf") == fileBytes("work.dbf"));
  EXPECT_TRUE(fileBytes("tmp/worka.ntx") == fileBytes("worka.ntx"));
  // The missing workb is built there; the key that does not compile is reported
  // naming its row, and nothing is built for it.
  EXPECT_FALSE(fs::exists("tmp/workc.ntx"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].genCode, gen::SyntaxError);
  // The syntax error names the index file and its table, and the operation holds the key text that
  // failed to compile.
  EXPECT_EQ(errors[0].description, "Syntax error in the key of index workc of work (indexdef)");
  EXPECT_EQ(errors[0].operation, "CODE +");
  inFreeArea("tmp/work");
  ORDLISTADD(Value::text("tmp/workb"));
  EXPECT_EQ(ORDKEY().asText(), "UPPER(NAME)");
  // The workb index built in tmp follows UPPER(NAME), so seeking ONE finds W1.
  EXPECT_TRUE(DBSEEK(Value::text("ONE")).asLogical());
  EXPECT_EQ(code(), "W1    ");
}

TEST_F(TableOpener, ClosdataLeavesTheNotesTableOpenAndCallsTheHostsHook) {
  // The counter is static so the captureless lambda can reach it.
  static int alarms;
  alarms = 0;
  registerFunction("UPDALARM", [](std::span<const Value>) {
    ++alarms;
    return Value();
  });
  writeItems("tvnote", {{"T", "note"}});
  writeIndexDefinitions({{"TVNOTE", "tvnote", "", "", ""}});
  OPNALIAS(Value::text("NINE"), Value::logical(false), Value::logical(false));
  // CLOSDATA closes NINE, calls UPDALARM once, and leaves TVNOTE open, which CLOSEDATAFILE then
  // closes.
  CLOSDATA();
  EXPECT_EQ(alarms, 1);
  EXPECT_EQ(openAreaOf("NINE"), 0);
  EXPECT_GT(openAreaOf("TVNOTE"), 0);
  CLOSEDATAFILE(Value::text("tvnote"));
  EXPECT_EQ(openAreaOf("TVNOTE"), 0);
  EXPECT_FALSE(USED().asLogical());
}

TEST_F(TableOpener, IsCallableFromExpressions) {
  registerLibraryFunctions();
  // The opening routines can also be called by name from expression text.
  EXPECT_TRUE(evalText("OPNALIAS('ITEMS', .F.) .AND. OPNDBF('notes', .F.)").asLogical());
  EXPECT_GT(openAreaOf("ITEMS"), 0);
  EXPECT_EQ(evalText("STRIPSPACE('A B')").asText(), "AB");
}

}  // namespace
}  // namespace talvor
