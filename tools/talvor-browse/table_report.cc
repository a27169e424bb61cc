#include "table_report.h"

#include <algorithm>

#include "gui/console.h"
#include "gui/printer.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "rdd/table_ops.h"
#include "services/conversions.h"
#include "services/functions.h"
#include "services/keyboard.h"
#include "services/key_codes.h"
#include "services/runtime.h"
#include "util/printer_selection.h"
#include "util/prompts.h"
#include "util/record_editor.h"
#include "util/report_paging.h"
#include "util/statdspw.h"

namespace talvor::browse_tool {

namespace {

constexpr int kNarrow = 80;
constexpr int kWide = 132;  // condensed print

Value num(int n) { return Value::integer(n); }
Value text(const std::string& s) { return Value::text(s); }

struct ReportColumn {
  int field;
  int position;
  int width;
  std::string heading;
};

// The fields that fit on a wide line, side by side, a blank apart; memo
// fields are left out.
std::vector<ReportColumn> reportColumns() {
  std::vector<ReportColumn> columns;
  const Value structure = DBSTRUCT();
  const ValueArray& rows = structure.asArray();
  int position = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ValueArray& f = rows[i].asArray();
    const std::string name = f[0].asText(), type = f[1].asText();
    if (type == "M") continue;
    int width = static_cast<int>(f[2].asDouble());
    if (type == "D") width = static_cast<int>(DTOC(Value::date(0)).asText().size());
    width = std::max(width, static_cast<int>(name.size()));
    if (position + width > kWide) break;
    columns.push_back({static_cast<int>(i) + 1, position, width, name});
    position += width + 1;
  }
  return columns;
}

std::string cellText(const ReportColumn& c) {
  std::string s = displayText(FIELDGET(num(c.field)));
  s.resize(static_cast<std::size_t>(c.width), ' ');
  return s;
}

// Writes the report on the printer device, which is already directed. Gives
// the count of detail lines.
long writeReport(const std::string& title) {
  const std::vector<ReportColumn> columns = reportColumns();
  const int last = columns.empty() ? 0 : columns.back().position + columns.back().width;
  const int width = last <= kNarrow ? kNarrow : kWide;
  const std::string order = INDEXORD().asDouble() > 0 ? "Order: " + INDEXKEY(num(0)).asText() : "Natural order";
  rt().setPublic("TPAGENO", num(0));
  rt().setPublic("TLINE", num(999));  // beyond the last line: the first line starts page 1
  rt().setPublic("_SYSDATE", DATE());
  const Value titles = Value::array({text(title), text(order)});
  const Value saved = RECNO();
  long lines = 0;
  for (DBGOTOP(); !isTrue(EOF_()); DBSKIP(num(1)), ++lines) {
    ValueArray cells;
    for (const auto& c : columns) cells.push_back(Value::array({num(c.position), text(c.heading), text(cellText(c))}));
    REPLGEN({num(width), titles, Value::array(std::move(cells))});
  }
  DBGOTO(saved);
  return lines;
}

// Directs printing to a printer picked with CHNGPRN; false when the user left
// the choice with Esc (the printer's port is not loaded then) or the printer
// is not ready.
bool choosePrinter(std::string& destination) {
  const Value portBefore = rt().publicValue("_PORT");
  rt().setPublic("_PORT", text(""));
  CHNGPRN();
  if (publicText("_PORT").empty()) {
    rt().setPublic("_PORT", portBefore);
    return false;
  }
  if (!isTrue(CHKPRINT())) return false;
  destination = publicText("_PORT");
  return true;
}

// Directs printing to a file the user names; false when none is named.
bool chooseFile(std::string& destination) {
  const Value saved = SAVESCREEN(num(23), num(0), num(23), num(79));
  const Value name = CNTRGET({text("Report file:"), PADR(text("REPORT.TXT"), num(40)), num(23)});
  RESTSCREEN(num(23), num(0), num(23), num(79), saved);
  destination = trimRight(textOr(name));
  if (LASTKEY() == key::Esc || destination.empty()) return false;
  SETPRINTFILE(text(destination), Value::logical(false));
  SETDEVICE(text("PRINT"));
  return true;
}

}  // namespace

void printTable(const std::string& title) {
  const int choice =
      static_cast<int>(DECBOXBUTTON(Value::array({text("&Printer"), text("&File")}), Value(), text("Print the table to"))
                           .asDouble());
  std::string destination;
  if (choice == 1 ? !choosePrinter(destination) : choice == 2 ? !chooseFile(destination) : true) return;
  const long lines = writeReport(title);
  PRESET(Value::logical(true));  // tells the user when the report did not reach its destination
  if (printerOutputDelivered())
    STATDSPW(text("Report of " + std::to_string(lines) + " records sent to " + destination), num(1));
}

}  // namespace talvor::browse_tool
