/*
 * Writes columnar reports page by page, keeping the report row in the public TLINE and the page
 * count in TPAGENO so that each REPLGEN call continues where the last one stopped. REPLGEN reads
 * its arguments into a PageLayout and a Columns view, calls startPage when the line would pass the
 * page's last row, then writes the separator, the first detail line and the further ones. PRESET
 * puts the counters and output device back at the end.
 */
#include "util/report_paging.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/console.h"
#include "gui/printer.h"
#include "rdd/procedure_helpers.h"
#include "services/arith.h"
#include "services/expr/expression.h"
#include "services/functions.h"
#include "services/runtime.h"
#include "util/statdspw.h"

namespace talvor {

namespace {

constexpr char kBlankMark[] = "&%$";
constexpr int kMaxWidth = 1000;  // wider than any printer's line

// Whole numbers below 1e15 become integer values so rows and counters show without decimals, e.g.
// 3.0 gives 3; others keep two decimals.
Value num(double n) {
  return n == std::floor(n) && std::abs(n) < 1e15 ? Value::integer(static_cast<int64_t>(n)) : Value::real(n, 10, 2);
}
bool flag(const Value& v, bool fallback) { return v.isLogical() ? v.asLogical() : fallback; }

double line() { return numberOr(rt().publicValue("TLINE"), 0); }

void setLine(double n) { rt().setPublic("TLINE", num(n)); }

void say(double row, double col, const Value& value) { SAY(num(row), num(col), value); }
void addLines(double n) { setLine(line() + n); }

// The text `count` times; a count beyond any page's width is cut to it.
std::string repeated(const std::string& unit, double count) {
  std::string result;
  // Negative counts give empty text; the unit is repeated, not cut to the count, so a
  // two-character separator at width 80 gives 160 characters.
  const int times = static_cast<int>(std::clamp(count, 0.0, static_cast<double>(kMaxWidth)));
  for (int i = 0; i < times; ++i) result += unit;
  return result;
}

// A text written centred over the width: column (width - length) / 2.
void sayCentred(double row, double width, const Value& text) {
  const std::string shown = displayText(text);
  // Width 80 and a 20-character text give column 30; a text wider than the width gives a negative
  // column.
  say(row, (width - static_cast<double>(shown.size())) / 2, Value::text(shown));
}

// The report columns: entry c, triple j gives (position, heading, value).
class Columns {
 public:
  explicit Columns(const Value& columns) {
    if (columns.isArray()) entries_ = columns.asArray();
    // The triple count comes from the first entry alone, by whole division: 7 items give 2 triples
    // and the seventh is ignored.
    if (!entries_.empty() && entries_.front().isArray()) triples_ = entries_.front().asArray().size() / 3;
  }
  std::size_t triples() const { return triples_; }
  const ValueArray& entries() const { return entries_; }
  static Value item(const Value& entry, std::size_t j, std::size_t k) {
    if (!entry.isArray() || entry.asArray().size() <= 3 * j + k) return Value();
    return entry.asArray()[3 * j + k];
  }
  static double position(const Value& entry, std::size_t j) { return numberOr(item(entry, j, 0), 0); }

 private:
  ValueArray entries_;
  std::size_t triples_ = 0;
};

// Every column's heading of triple j at its position.
void sayHeadings(const Columns& columns, std::size_t j) {
  for (const Value& entry : columns.entries()) {
    const Value heading = Columns::item(entry, j, 1);
    if (!heading.isNil()) say(line(), Columns::position(entry, j), heading);
  }
}

struct PageLayout {
  double width, last;
  bool pageNo, date, footer, gap, rule;
};

void startPage(const PageLayout& page, const Value& titles, const Columns& columns) {
  // The first page of a report has TPAGENO 0, so nothing is ejected before it; later pages put the
  // footer at last + 3, row 59 for the default 56.
  if (numberOr(rt().publicValue("TPAGENO"), 0) != 0) EJECTPG(num(page.last + 3), Value::logical(page.footer));
  // Widths above 100 send the condensed sequence, the others the normal one.
  PCONTROL(rt().publicValue(page.width > 100 ? "_CONDENSED" : "_NORMAL"), num(0), num(0));
  rt().setPublic("TPAGENO", num(numberOr(rt().publicValue("TPAGENO"), 0) + 1));
  sayCentred(0, page.width, rt().publicValue("_COMPANY"));
  // Each title first advances the line, so with the gap, one title, a page/date line and one
  // triple, rows run company 0, title 2, page/date 3, rule 4, headings 5, underline 6, first
  // detail 8.
  setLine(page.gap ? 1 : 0);
  if (titles.isArray()) {
    for (const Value& title : titles.asArray()) {
      addLines(1);
      sayCentred(line(), page.width, title);
    }
  }
  if (page.pageNo || page.date) {
    addLines(1);
    if (page.pageNo)
      say(line(), 0, Value::text("Page: " + STR(rt().publicValue("TPAGENO"), num(3)).asText()));
    if (page.date) {
      const Value day = rt().publicValue("_SYSDATE");
      // The date starts 18 columns from the right edge: column 62 at width 80.
      say(line(), page.width - 18, Value::text("Date: " + (day.isDate() ? DTOC(day).asText() : displayText(day))));
    }
  }
  const Value underscores = Value::text(repeated("_", page.width));
  addLines(1);
  if (page.rule) say(line(), 0, underscores);
  addLines(1);
  sayHeadings(columns, 0);
  addLines(1);
  for (std::size_t j = 1; j < columns.triples(); ++j) {
    sayHeadings(columns, j);
    addLines(1);
  }
  say(line(), 0, underscores);
  addLines(2);
}

// The further detail lines: a value that is not empty is written ("&%$" as
// blank) and sets the mark; once set, the mark makes every further line advance.
void sayFurtherValues(const Columns& columns) {
  bool printed = false;
  for (std::size_t j = 1; j < columns.triples(); ++j) {
    for (const Value& entry : columns.entries()) {
      const Value value = Columns::item(entry, j, 2);
      if (value.isNil() || isTrue(EMPTY(value))) continue;
      const bool blank = value.isText() && compareValues(value, Value::text(kBlankMark), false) == 0;
      say(line(), Columns::position(entry, j), blank ? Value::text("") : value);
      printed = true;
    }
    if (printed) addLines(1);
  }
}

}  // namespace

void declareReportSettings() {
  const std::pair<const char*, Value> defaults[] = {
      {"TLINE", Value::integer(0)},       {"TPAGENO", Value::integer(0)},  {"_COMPANY", Value::text("")},
      {"_SYSDATE", DATE()},               {"_FOOTER", Value::text("")},    {"_PRINTER", Value::text("")},
      {"_PORT", Value::text("LPT1")},     {"_NORMAL", Value::text("")},    {"_CONDENSED", Value::text("")},
      {"_WIDE", Value::text("")},         {"_BOLD", Value::text("")},      {"_INIT1", Value::text("")},
      {"_INIT2", Value::text("")}};
  // Only undeclared names are set, so values the host has already declared are kept.
  for (const auto& [name, value] : defaults)
    if (!rt().findPublic(name)) rt().setPublic(name, value);
}

void REPLGEN(const ValueArray& args) {
  PageLayout page;
  page.width = numberOr(argumentAt(args, 0), 80);
  const Value& titles = argumentAt(args, 1);
  const Columns columns(argumentAt(args, 2));
  const double needed = numberOr(argumentAt(args, 3), 0);
  page.last = numberOr(argumentAt(args, 4), 56);
  page.pageNo = flag(argumentAt(args, 5), true);
  page.date = flag(argumentAt(args, 6), true);
  const Value& separator = argumentAt(args, 7);
  const bool closing = !argumentAt(args, 8).isNil();  // any value, even false
  page.footer = flag(argumentAt(args, 9), true);
  page.gap = flag(argumentAt(args, 10), true);
  page.rule = flag(argumentAt(args, 11), true);

  // Too few lines left forces TLINE past the last row: last 56, TLINE 50 and needed 8 leave 6
  // lines, so TLINE becomes 57 and a new page starts.
  if (page.last - line() < needed) setLine(page.last + 1);
  if (line() > page.last) startPage(page, titles, columns);
  // Built once so the closing line repeats the same text; with no separator text the closing line
  // writes empty text but still takes a row.
  const Value separatorLine = Value::text(separator.isText() ? repeated(separator.asText(), page.width) : "");
  if (separator.isText()) {
    say(line(), 0, separatorLine);
    addLines(1);
  }
  for (const Value& entry : columns.entries()) {
    const Value value = Columns::item(entry, 0, 2);
    if (!value.isNil()) say(line(), Columns::position(entry, 0), value);
  }
  // The row advances even when no column has a first value.
  addLines(1);
  sayFurtherValues(columns);
  if (closing) {
    say(line(), 0, separatorLine);
    addLines(1);
  }
}

void EJECTPG(const Value& row, const Value& footer) {
  if (flag(footer, true)) {
    const Value text = rt().publicValue("_FOOTER");
    // A missing row writes at 62; with no _FOOTER the line is " --------".
    SAY(row.isNumber() ? row : num(62), num(0), Value::text(" ----" + displayText(text.isNil() ? Value::text("") : text) + "----"));
  }
  __EJECT();
}

void PCONTROL(const Value& codes, const Value& row, const Value& col) {
  // Non-text or empty codes return at once, so unset settings send nothing to the device.
  if (!codes.isText() || isTrue(EMPTY(codes))) return;
  // The text becomes the body of a code block, and its result, not the text itself, is written.
  const Value block = evalText("{||" + codes.asText() + "}");
  if (!block.isBlock()) return;  // the text did not compile: the error handler has been told
  SAY(row, col, block.call());
}

void PRESET(const Value& eject, const Value& footer, const Value& last) {
  if (flag(eject, false)) {
    // Eject defaults to false; with the footer, which defaults to true, the footer goes to row
    // last + 3, 59 when last is missing.
    if (flag(footer, true))
      EJECTPG(num(numberOr(last, 56) + 3));
    else
      __EJECT();
  }
  // _NORMAL is written while the print output is still directed, before the print file is closed.
  PCONTROL(rt().publicValue("_NORMAL"), PROW(), PCOL());
  SETPRINTFILE(Value::text(""));
  SETPRC(num(0), num(0));
  setLine(0);
  SETDEVICE(Value::text("SCREEN"));
  tellUndeliveredReport();
}

void tellUndeliveredReport() {
  if (const auto notice = takeUndeliveredNotice()) STATDSPW(Value::text(*notice));
}

}  // namespace talvor
