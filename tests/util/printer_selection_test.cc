/*
 * Tests printer selection: SWAPPRN loading a printdef row into the report settings and directing
 * printing to its port, the PRSWPBF browse key handler, and the CHNGPRN picker. The fixture writes
 * printdef and its index, then sets every setting to a sentinel so each test can see which ones a
 * call replaced. CUPS_SERVER points into the scratch folder, so printing reaches no real spooler.
 * Lookups match the upper-cased key exactly, so a row stored as "Laser2" is found only as
 * "LASER2".
 */
#include "util/printer_selection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gui/console.h"
#include "gui/printer.h"
#include "rdd/procedure_helpers.h"
#include "services/functions.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "util/library_tables.h"
#include "util/report_paging.h"
#include "util/table_opener.h"

namespace talvor {
namespace {

Value txt(const std::string& s) { return Value::text(s); }
// A value as a C 20 field holds it.
std::string padded(std::string s) {
  // Shorter values are filled with blanks, so "CHR(18)" (7 characters) gains 13 spaces. Longer
  // ones are cut to 20.
  s.resize(20, ' ');
  return s;
}

// One printdef record in field order. init1 and init2 are dropped when the table is written
// without those fields.
struct PrinterRow {
  std::string id, port, normal, condensed, wide, bold, init1, init2;
};

// printdef with its index on UPPER(PRINT_ID), defined in indexdef, with or
// without the INIT1 and INIT2 fields. A sentinel value in every setting shows
// what SWAPPRN changed.
class PrinterSelection : public LibraryTablesTest {
 protected:
  void SetUp() override {
    LibraryTablesTest::SetUp();
    setenv("CUPS_SERVER", (folder_ / "no-spooler.sock").c_str(), 1);
    declareReportSettings();
    // This runs after declareReportSettings, so the sentinel replaces whatever it declared.
    for (const char* name : kSettings) rt().setPublic(name, txt("unchanged"));
  }
  void TearDown() override {
    // This is removed so the scratch socket path does not outlive this test.
    unsetenv("CUPS_SERVER");
    LibraryTablesTest::TearDown();
  }

  void writePrinters(const std::vector<PrinterRow>& rows, bool withInit = true) {
    writeIndexDefinitions({{"PRINTDEF", "printdef", "", "printdef", "UPPER(PRINT_ID)"}});
    ValueArray fields = {fieldRow("PRINT_ID", "C", 10), fieldRow("PORT", "C", 20), fieldRow("NORMAL", "C", 20),
                         fieldRow("CONDENSED", "C", 20), fieldRow("WIDE", "C", 20), fieldRow("BOLD", "C", 20)};
    // The INIT fields go last, so the positions 1 to 6 used below stay the same either way.
    if (withInit) fields.insert(fields.end(), {fieldRow("INIT1", "C", 20), fieldRow("INIT2", "C", 20)});
    DBCREATE(txt("printdef"), Value::array(fields));
    inFreeArea("printdef");
    for (const auto& r : rows) {
      DBAPPEND();
      // n is the 1-based field position. Without the INIT fields, values 7 and 8 are skipped.
      int n = 0;
      for (const std::string* v : {&r.id, &r.port, &r.normal, &r.condensed, &r.wide, &r.bold, &r.init1, &r.init2})
        if (++n <= (withInit ? 8 : 6)) put(n, txt(*v));
    }
    // The index is built after the appends, on the upper-cased key, so "Laser2" sorts as "LASER2".
    DBCREATEINDEX(txt("printdef"), txt("UPPER(PRINT_ID)"));
    // The area is closed so each test starts with printdef not open.
    DBCLOSEAREA();
  }
  void writeStandardPrinters(bool withInit = true) {
    // LASER's INIT1 ends and INIT2 starts with a blank, to show that only trailing blanks are
    // trimmed. Laser2 is stored in mixed case.
    writePrinters({{"LASER", "laser.prn", "CHR(18)", "CHR(15)", "CHR(14)", "CHR(27)+'E'", "CHR(27)+'@' ", " x"},
                   {"DOTMATRIX", "LPT2", "'n'", "'c'", "'w'", "'b'", "'1'", "'2'"},
                   {"Laser2", "laser2.prn", "'N2'", "'C2'", "'W2'", "'B2'", "", ""}},
                  withInit);
  }

  static std::string setting(const char* name) {
    const Value* v = rt().findPublic(name);
    // "<not text>" makes a missing or non-text public fail any comparison visibly.
    return v && v->isText() ? v->asText() : "<not text>";
  }
  static std::vector<std::string> settings() {
    std::vector<std::string> values;
    for (const char* name : kSettings) values.push_back(setting(name));
    return values;
  }
  // The order matches every expected vector in the tests below.
  static constexpr const char* kSettings[] = {"_NORMAL", "_CONDENSED", "_WIDE", "_BOLD", "_PORT", "_INIT1", "_INIT2"};
  const std::vector<std::string> kUnchanged = std::vector<std::string>(7, "unchanged");
};

TEST_F(PrinterSelection, SwapprnLoadsThePrinterAndDirectsPrintingToItsPort) {
  writeStandardPrinters();
  std::ofstream("laser.prn") << "an old report";
  // Area 3 is selected so the test can check that SWAPPRN returns to it.
  DBSELECTAREA(Value::integer(3));
  SWAPPRN(txt("LASER"));
  // The sequences as stored (padded), the port and the initialisations trimmed.
  EXPECT_EQ(settings(), (std::vector<std::string>{padded("CHR(18)"), padded("CHR(15)"), padded("CHR(14)"),
                                                  padded("CHR(27)+'E'"), "laser.prn", "CHR(27)+'@'", " x"}));
  EXPECT_EQ(currentAreaNumber(), 3);
  // 0 means printdef is no longer open in any area.
  EXPECT_EQ(openAreaOf("PRINTDEF"), 0);
  EXPECT_EQ(SETPRINTFILE().asText(), "laser.prn");
  EXPECT_EQ(fileBytes("laser.prn"), "");  // the old report is gone as soon as printing is directed there
  SETDEVICE(txt("PRINT"));
  // The stored _BOLD expression CHR(27)+'E' writes ESC E. PRESET then writes the normal sequence
  // CHR(18), byte 0x12.
  PCONTROL(rt().findPublic("_BOLD") ? *rt().findPublic("_BOLD") : Value(), Value::integer(0), Value::integer(0));
  PRESET();
  EXPECT_EQ(fileBytes("laser.prn"), "\x1b" "E\x12");  // replaced, not added to
}

TEST_F(PrinterSelection, IdentifiersThatDoNotMatchExactlyChangeNothing) {
  writeStandardPrinters();
  // Each of these differs from the stored key only in case, length or blanks.
  for (const char* id : {"laser", "LASE", "LASER ", "", " LASER"}) {
    SWAPPRN(txt(id));
    EXPECT_EQ(settings(), kUnchanged) << id;
  }
  SWAPPRN(Value::integer(1));
  EXPECT_EQ(settings(), kUnchanged);
  // A miss also leaves printing undirected.
  EXPECT_EQ(SETPRINTFILE().asText(), "");
  SWAPPRN(txt("LASER2"));  // the stored "Laser2" upper-cased
  EXPECT_EQ(setting("_PORT"), "laser2.prn");
  EXPECT_TRUE(alerts().empty());
}

TEST_F(PrinterSelection, InitialisationsAreLeftAloneWhenTheTableHasNone) {
  writeStandardPrinters(false);
  // With true as the second argument, printdef stays open afterwards.
  SWAPPRN(txt("DOTMATRIX"), Value::logical(true));
  EXPECT_EQ(settings(), (std::vector<std::string>{padded("'n'"), padded("'c'"), padded("'w'"), padded("'b'"), "LPT2",
                                                  "unchanged", "unchanged"}));
  EXPECT_NE(openAreaOf("PRINTDEF"), 0);  // kept open
}

TEST_F(PrinterSelection, WithoutThePrinterTableTheSequencesAreEmptyAndThePortLpt1) {
  writeIndexDefinitions({{"NOTES", "notes", "", "", ""}});
  DBSELECTAREA(Value::integer(2));
  SWAPPRN(txt("LASER"));
  // The fallback values: empty sequences and initialisations, and port LPT1.
  EXPECT_EQ(settings(), (std::vector<std::string>{"", "", "", "", "LPT1", "", ""}));
  EXPECT_EQ(alerts(), (std::vector<std::string>{"alert Alert: Unable to open PRINTDEF. Try rebuilding index files."}));
  EXPECT_EQ(currentAreaNumber(), 2);
}

TEST_F(PrinterSelection, TheBrowseKeyHandlerTakesEditingKeysAndSelectsOnEnter) {
  writeStandardPrinters();
  ASSERT_TRUE(OPNALIAS(txt("printdef"), Value::logical(false), Value::logical(true)).asLogical());
  Browse browse(10, 20, 15, 59);
  // Editing keys return true, so the handler claims them.
  for (int k : {key::Del, key::Ins, int('a'), int('Z'), int('0'), int('9'), int('-')})
    EXPECT_TRUE(PRSWPBF(k, Value(), browse)) << k;
  // Movement keys, Esc, other characters and the out-of-range 300 return false.
  for (int k : {key::Up, key::Down, key::PgDn, key::Esc, key::Home, int('#'), int(' '), 300})
    EXPECT_FALSE(PRSWPBF(k, Value(), browse)) << k;
  EXPECT_EQ(settings(), kUnchanged);

  // Enter on "Laser2" (stored with lower case): _PRINTER takes it, SWAPPRN finds nothing.
  DBGOTOP();
  // In index order the rows are DOTMATRIX, LASER, LASER2, so two skips reach Laser2.
  DBSKIP(Value::integer(2));
  ASSERT_EQ(TRIM(fieldNamed("PRINT_ID")).asText(), "Laser2");
  EXPECT_TRUE(PRSWPBF(key::Enter, Value(), browse));
  EXPECT_EQ(setting("_PRINTER"), "Laser2");
  EXPECT_EQ(settings(), kUnchanged);
  // Enter queues Esc, which ends the browse.
  EXPECT_EQ(INKEY(), key::Esc);  // the browse is ended
  EXPECT_NE(openAreaOf("PRINTDEF"), 0);

  DBGOTOP();  // DOTMATRIX
  PRSWPBF(key::Enter, Value(), browse);
  EXPECT_EQ(setting("_PRINTER"), "DOTMATRIX");
  EXPECT_EQ(setting("_PORT"), "LPT2");
}

TEST_F(PrinterSelection, ChngprnStartsOnTheCurrentPrinterAndSelectsWithEnter) {
  writeStandardPrinters();
  writeItems("items", {{"A", "first"}});
  inFreeArea("items");
  const int items = currentAreaNumber();
  SETCOLOR(txt("W/B"));
  // This snapshot is compared after CHNGPRN to show the screen was restored.
  const std::string before = ui_->screenText();
  rt().setPublic("_PRINTER", txt("LAS"));  // the first row that begins with it: LASER
  // Enter closes the notice; Down moves to Laser2 (index order), Up back to
  // LASER, where Enter selects it.
  ui_->keys = {key::Enter, key::Down, key::Up, key::Enter};
  CHNGPRN();
  EXPECT_EQ(ui_->eventsStartingWith("info Information: "),
            (std::vector<std::string>{"info Information: PRINTER SELECTION: <Enter>Select <Esc>Exit"}));
  EXPECT_EQ(setting("_PRINTER"), "LASER");
  EXPECT_EQ(setting("_PORT"), "laser.prn");
  EXPECT_EQ(openAreaOf("PRINTDEF"), 0);
  EXPECT_EQ(currentAreaNumber(), items);
  EXPECT_EQ(SETCOLOR().asText(), "W/B");
  EXPECT_EQ(ui_->screenText(), before);
  EXPECT_GT(ui_->screenDraws, 0);
}

TEST_F(PrinterSelection, ChngprnWithoutAMatchStartsAtTheTopAndEscChangesNothing) {
  writeStandardPrinters();
  // The first call ends with Esc. The second call resets _PRINTER and selects with Enter.
  rt().setPublic("_PRINTER", txt("NONE"));
  ui_->keys = {key::Enter, key::Esc};
  CHNGPRN();
  EXPECT_EQ(settings(), kUnchanged);
  EXPECT_EQ(setting("_PRINTER"), "NONE");
  rt().setPublic("_PRINTER", txt("NONE"));
  ui_->keys = {key::Enter, key::Enter};  // the top row in index order: DOTMATRIX
  CHNGPRN();
  EXPECT_EQ(setting("_PRINTER"), "DOTMATRIX");
}

TEST_F(PrinterSelection, ChngprnWithoutThePrinterTableShowsNoBrowse) {
  writeIndexDefinitions({{"NOTES", "notes", "", "", ""}});
  CHNGPRN();
  // Only the unable-to-open alert appears, and no selection notice.
  EXPECT_EQ(alerts().size(), 1u);
  EXPECT_TRUE(ui_->eventsStartingWith("info").empty());
}

}  // namespace
}  // namespace talvor
