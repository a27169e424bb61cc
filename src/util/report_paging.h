// The library's report paging. REPLGEN writes one detail line of a columnar
// report and starts a new page with its header whenever the line would not fit;
// EJECTPG ends a page with an optional footer; PCONTROL writes a printer control
// sequence that is stored as expression text; PRESET ends a report and returns
// output to the screen. Report text is written at report rows (the line counter
// TLINE) and character columns on the console's current device, normally the
// printer.
//
// A report: set TPAGENO to 0 and TLINE beyond the page's last line, call REPLGEN
// once per detail line, end with PRESET.
//
// The report settings are public variables of the host program: TLINE and
// TPAGENO (numbers), _COMPANY, _FOOTER, _PRINTER, _PORT (texts), _SYSDATE (a
// date), and the control sequences _NORMAL, _CONDENSED, _WIDE, _BOLD, _INIT1,
// _INIT2 (expression texts, evaluated by PCONTROL).
#pragma once

#include "services/value.h"

namespace talvor {

// Declares the report settings that the host program has not declared:
// TLINE 0 and TPAGENO 0 (the state PRESET leaves), _SYSDATE today, _PORT
// "LPT1", every other setting empty text.
void declareReportSettings();

// REPLGEN(width, titles, columns, needed, last, pageNo, date, separator,
// closing, footer, gap, rule), the arguments as given: a separator line is
// written when a separator text is given, the closing line (the separator again)
// when the closing argument has any value other than NIL, even false. Missing
// or NIL arguments take their defaults (needed 0, last 56, pageNo, date,
// footer, gap and rule true; width 80).
//
// Columns: one entry per column, each a flat list of triples (position,
// heading, value); the first triple gives the first heading line and the detail
// line, every further triple a further heading line and a further detail line.
// A further value "&%$" prints blank but counts as printed.
void REPLGEN(const ValueArray& args);
// Writes the footer " ----" + _FOOTER + "----" at `row` (default 62) unless
// `footer` is false, then ejects the page.
void EJECTPG(const Value& row = {}, const Value& footer = {});
// Writes the value of the expression text `codes` at (row, col); an empty text
// writes nothing.
void PCONTROL(const Value& codes, const Value& row, const Value& col);
// Ends a report: optionally ejects the page (with the footer at last + 3),
// writes _NORMAL, stops printing (a spooled report goes to the spooler now),
// puts the print position and TLINE to 0 and the output device to the screen.
void PRESET(const Value& eject = {}, const Value& footer = {}, const Value& last = {});

// Tells the user (STATDSPW) about printer output that did not reach its
// destination and the file it was kept in; nothing when all was delivered.
void tellUndeliveredReport();

}  // namespace talvor
