/*
 * Keeps the report settings in step with a row of the printer table. SWAPPRN finds a row by
 * PRINT_ID and copies its control sequences and port into the publics, then points print output at
 * that port. CHNGPRN runs a browse over the table with PRSWPBF as its key handler. On Enter,
 * PRSWPBF sets _PRINTER and calls SWAPPRN with keepOpen true, so the table the browse is using
 * stays open until CHNGPRN closes it. Both procedures select the caller's work area again before
 * they return.
 */
#include "util/printer_selection.h"

#include <string>

#include "gui/console.h"
#include "gui/printer.h"
#include "rdd/db_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/arith.h"
#include "services/conversions.h"
#include "services/functions.h"
#include "services/key_codes.h"
#include "services/keyboard.h"
#include "services/runtime.h"
#include "util/browse_navigation.h"
#include "util/db_browse.h"
#include "util/report_paging.h"
#include "util/statdspw.h"
#include "util/table_opener.h"

namespace talvor {

namespace {

constexpr char kPrinterTable[] = "printdef";

bool openPrinterTable() {
  return isTrue(OPNALIAS(Value::text(kPrinterTable), Value::logical(false), Value::logical(true)));
}

Value num(int n) { return Value::integer(n); }

// Trailing blanks are removed, so a padded column such as "LPT2   " gives "LPT2".
std::string trimmedField(const char* name) { return trimRight(textOr(fieldNamed(name))); }

// The current row's printer into the report settings, and printing to its port.
void loadPrinter() {
  for (const char* name : {"CONDENSED", "WIDE", "NORMAL", "BOLD"}) {
    const Value sequence = fieldNamed(name);
    // A NIL field value leaves the earlier setting of that public in place instead of clearing it.
    if (!sequence.isNil()) rt().setPublic(std::string("_") + name, sequence);
  }
  rt().setPublic("_PORT", Value::text(trimmedField("PORT")));
  SETPRINTFILE(Value::text(trimmedField("PORT")), Value::logical(false));
  tellUndeliveredReport();
  // INIT1 and INIT2 are optional columns, so they are read only when FIELDPOS finds them in the
  // table.
  for (const char* name : {"INIT1", "INIT2"})
    if (FIELDPOS(Value::text(name)).asDouble() > 0) rt().setPublic(std::string("_") + name, Value::text(trimmedField(name)));
}

}  // namespace

void SWAPPRN(const Value& id, const Value& keepOpen) {
  const int remembered = currentAreaNumber();
  if (openPrinterTable()) {
    // Only a text id can match, and it is compared exactly against the upper-cased PRINT_ID: a row
    // "laser " matches "LASER" but never "laser".
    if (locateFirst([&id] { return id.isText() && UPPER(Value::text(trimmedField("PRINT_ID"))).asText() == id.asText(); }))
      loadPrinter();
    if (!isTrue(keepOpen)) DBCLOSEAREA();
  } else {
    // Without the table, every control sequence is emptied, so no stale codes from an earlier
    // printer are sent.
    for (const char* name : {"_INIT2", "_INIT1", "_WIDE", "_NORMAL", "_BOLD", "_CONDENSED"})
      rt().setPublic(name, Value::text(""));
    rt().setPublic("_PORT", Value::text("LPT1"));
  }
  selectArea(remembered);
}

void CHNGPRN() {
  const int remembered = currentAreaNumber();
  const Value screen = SAVESCREEN(num(0), num(0), num(24), num(79));
  const Value colours = SETCOLOR();
  if (openPrinterTable()) {
    // This area is kept because the Enter handler's SWAPPRN runs during the browse; selecting it
    // again makes DBCLOSEAREA close the printer table.
    const int printers = currentAreaNumber();
    DbBrowseArgs args;
    args.top = 10;
    args.left = 20;
    args.bottom = 15;
    args.right = 59;
    args.columns = {BrowseColumn{"Printer", FIELDBLOCK("print_id"), Value::text("@!")},
                    BrowseColumn{"Port", FIELDBLOCK("port"), Value::text("@!")}};
    STATDSPW(Value::text("PRINTER SELECTION: <Enter>Select <Esc>Exit"));
    // The current printer's row, compared as the run-time's = does.
    const Value wanted = rt().publicValue("_PRINTER");
    if (!locateFirst([&wanted] {
          return wanted.isText() && compareValues(Value::text(trimmedField("PRINT_ID")), wanted, false) == 0;
        }))
      DBGOTOP();
    // The browse colours apply only while it runs; the caller's colours come back right after
    // DB_BROWSE.
    SETCOLOR(Value::text("N/BG,BG/N"));
    args.goTop = [] { GOTOTOP(); };
    args.goBottom = [] { GOTOBOTT(); };
    args.inScope = [] { return true; };
    args.before = PRSWPBF;
    args.frame = false;
    DB_BROWSE(args);
    SETCOLOR(colours);
    selectArea(printers);
    DBCLOSEAREA();
  }
  selectArea(remembered);
  RESTSCREEN(num(0), num(0), num(24), num(79), screen);
}

bool PRSWPBF(int keyCode, const Value&, Browse&) {
  if (keyCode == key::Del || keyCode == key::Ins) return true;
  if (keyCode == key::Enter) {
    rt().setPublic("_PRINTER", Value::text(trimmedField("PRINT_ID")));
    SWAPPRN(rt().publicValue("_PRINTER"), Value::logical(true));
    // The Esc placed in the keyboard makes the browse end once this handler returns.
    ___KEYBOARD(std::string(1, static_cast<char>(key::Esc)));
    return true;
  }
  return key::isLetterDigitOrMinus(keyCode);
}

}  // namespace talvor
