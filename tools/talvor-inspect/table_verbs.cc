/*
 * Opens a DBF table through the runtime's DBUSEAREA command and prints its header, its field list,
 * its record count or its rows. Each verb first calls openInspectedTable, which installs an error
 * handler on rt() that captures the first runtime error, then works only through the returned
 * DbfArea. For rows, fieldText turns each field of the current record into text; csvField quotes
 * it for CSV, while escapedText, padded and columnWidth lay it out in aligned text columns.
 */
#include "table_verbs.h"

#include <cstdio>
#include <vector>

#include "rdd/area_registry.h"
#include "rdd/dbf_area.h"
#include "rdd/db_commands.h"
#include "services/conversions.h"
#include "services/dates.h"
#include "services/runtime.h"
#include "services/text.h"
#include "text_output.h"

namespace talvor {

namespace {

// Also true when n is zero.
bool allBlanks(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// Only spaces are stripped, from both ends; an empty or all-blank string gives "". Example: "  12
// " has first 2 and last 3, so substr(2, 2) is "12".
std::string trimmed(std::string s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// A field of the current record as other DBF readers show it: blank numbers,
// dates and logicals empty; numbers as stored; texts with their blanks.
std::string fieldText(DbfArea& a, int n) {
  const dbf::FieldDef& f = *a.field(n);
  const uint8_t* bytes = a.fieldBytes(n);
  const bool blankable = f.kind == dbf::FieldKind::Numeric || f.kind == dbf::FieldKind::Date ||
                         f.kind == dbf::FieldKind::Logical;
  // A blankable field of length 3 is not emptied here even when all blanks and goes on to the
  // later checks; null bytes skip all the byte checks and go straight to readField.
  if (bytes && blankable && f.length != 3 && allBlanks(bytes, f.length)) return "";
  // Numbers keep their stored digits and decimals, only trimmed: "   12.50" gives "12.50", not a
  // reformatted value.
  if (bytes && f.kind == dbf::FieldKind::Numeric) return trimmed(std::string(reinterpret_cast<const char*>(bytes), f.length));
  // A logical stored as '?' shows empty, like a blank one.
  if (bytes && f.kind == dbf::FieldKind::Logical && bytes[0] == '?') return "";
  Value v;
  // A field that fails to read shows empty.
  if (!a.readField(n, v)) return "";
  switch (v.kind()) {
    case Kind::Text: return v.asText();
    case Kind::Number: return trimmed(formatNumberDefault(v.asNumber()));
    // Day 0 is an empty date and shows empty.
    case Kind::Date: return v.asDay() == 0 ? "" : dayToDigits(v.asDay());
    case Kind::Logical: return v.asLogical() ? "T" : "F";
    default: return "";
  }
}

// Trailing blanks go first; the value is quoted only when it holds a comma, quote, CR or LF, with
// each quote doubled: He said "hi" becomes "He said ""hi""".
std::string csvField(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

bool rightAligned(const dbf::FieldDef& f) {
  return f.kind == dbf::FieldKind::Numeric || f.kind == dbf::FieldKind::Integer || f.kind == dbf::FieldKind::Double;
}

std::string padded(const std::string& text, std::size_t width, bool right) {
  // Longer text is returned whole, never cut, so width 0 (memo) leaves every text as it is.
  if (text.size() >= width) return text;
  return right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
}

// The column width of a field in text output (memo texts are not padded).
std::size_t columnWidth(const dbf::FieldDef& f) {
  if (f.kind == dbf::FieldKind::Memo) return 0;
  // Dates take 8, Integer and Double 12, others their stored length, and never less than the name:
  // a Numeric field of length 5 named AMOUNT gets 6.
  const std::size_t shown = f.kind == dbf::FieldKind::Date ? 8
                            : f.kind == dbf::FieldKind::Integer || f.kind == dbf::FieldKind::Double ? 12
                                                                                                     : f.length;
  return std::max(shown, f.name.size());
}

}  // namespace

DbfArea* openInspectedTable(const std::string& path, const char* driver) {
  RuntimeError problem;
  bool failed = false;
  // Only the first error is kept; later ones just keep failed set, and each gets a default answer.
  rt().errorHandler = [&](RuntimeError& e) {
    if (!failed) problem = e;
    failed = true;
    return ErrorAnswer{};
  };
  DBUSEAREA(Value::logical(false), Value::text(driver), Value::text(path), Value::text("INSPECTED"),
            Value::logical(true), Value::logical(true));
  // Success is judged by the current area being a DbfArea, not by whether an error was seen.
  auto* area = dynamic_cast<DbfArea*>(currentArea());
  if (area) return area;
  // These OS codes are reported as the file being in use.
  if (failed && (problem.osCode == 32 || problem.osCode == 33)) {
    std::fprintf(stderr, "talvor-inspect: %s is in use by another process (OS code %d)\n", problem.fileName.c_str(),
                 problem.osCode);
  } else if (failed && problem.genCode == gen::Open && problem.fileName != path) {
    // An open error naming a file other than the table itself.
    std::fprintf(stderr, "talvor-inspect: %s cannot be opened: %s\n", path.c_str(), problem.messageLine().c_str());
  } else {
    // Every other case, including no error but no DbfArea, counts as not a valid table.
    std::fprintf(stderr, "talvor-inspect: %s is not a valid table%s%s\n", path.c_str(), failed ? ": " : "",
                 failed ? problem.messageLine().c_str() : "");
    if (failed && !problem.detail.empty()) std::fprintf(stderr, "talvor-inspect:   %s\n", problem.detail.c_str());
  }
  return nullptr;
}

int runTableHeader(const std::string& path, std::ostream& out) {
  DbfArea* a = openInspectedTable(path);
  if (!a) return 1;
  const dbf::Header& h = a->header();
  char version[8];
  std::snprintf(version, sizeof version, "0x%02X", h.version);
  // The year is stored as an offset from 1900; month and day are cast to int to print as numbers,
  // not characters.
  out << "version        " << version << "\n"
      << "last update    " << 1900 + h.year << "-" << int(h.month) << "-" << int(h.day) << "\n"
      << "header count   " << h.recordCount << "\n"
      << "records        " << a->countRecords() << "\n"
      << "header length  " << h.headerLength << "\n"
      << "record length  " << a->recordLength() << "\n"
      << "fields         " << a->countFields() << "\n"
      << "memo           " << (a->hasMemo() ? "yes" : "no") << "\n"
      << "code page      " << int(h.codePage) << "\n";
  return 0;
}

int runTableStruct(const std::string& path, std::ostream& out) {
  DbfArea* a = openInspectedTable(path);
  if (!a) return 1;
  for (const auto& f : a->fields()) {
    char line[80];
    // A line longer than 79 characters is cut by snprintf.
    std::snprintf(line, sizeof line, "%-10s %c %5u %3u\n", f.name.c_str(), f.reportedType(), f.length, f.decimals);
    out << line;
  }
  return 0;
}

int runTableCount(const std::string& path, std::ostream& out) {
  DbfArea* a = openInspectedTable(path);
  if (!a) return 1;
  out << a->countRecords() << "\n";
  return 0;
}

int runTableRows(const std::string& path, const RowOptions& options, std::ostream& out) {
  DbfArea* a = openInspectedTable(path);
  if (!a) return 1;
  std::vector<int> shown;
  for (const auto& name : options.fields) {
    // Names are upper-cased before lookup; position 0 means no such field, and the verb stops with
    // 2 before printing anything.
    const int pos = a->fieldPosition(upperAscii(name));
    if (pos == 0) {
      std::fprintf(stderr, "talvor-inspect: %s has no field %s\n", path.c_str(), name.c_str());
      return 2;
    }
    shown.push_back(pos);
  }
  if (shown.empty())
    for (int i = 1; i <= a->countFields(); ++i) shown.push_back(i);

  if (options.csv) {
    out << "RECNO,DELETED";
    for (int n : shown) out << "," << a->field(n)->name;
  } else {
    out << "  RECNO ";
    for (int n : shown) out << " " << padded(a->field(n)->name, columnWidth(*a->field(n)), rightAligned(*a->field(n)));
  }
  out << "\n";
  long count = 0;
  // A negative limit shows all records; count rises with every record, deleted ones too, so limit
  // 2 shows records 1 and 2.
  for (uint32_t r = 1; r <= a->countRecords() && (options.limit < 0 || count < options.limit); ++r, ++count) {
    a->goToRecord(r);
    bool deleted = false;
    // If reading the flag fails, deleted stays false.
    a->readDeleted(deleted);
    if (options.csv) {
      out << r << "," << (deleted ? "*" : "");
      for (int n : shown) {
        const std::string text = fieldText(*a, n);
        // csvField strips only trailing blanks, so number-like columns are trimmed here to lose
        // their leading blanks too.
        out << "," << csvField(rightAligned(*a->field(n)) ? trimmed(text) : text);
      }
    } else {
      char head[24];
      std::snprintf(head, sizeof head, "%7u%s", r, deleted ? "*" : " ");
      out << head;
      // Values are escaped before padding, so the column width counts the escaped characters.
      for (int n : shown)
        out << " " << padded(escapedText(fieldText(*a, n)), columnWidth(*a->field(n)), rightAligned(*a->field(n)));
    }
    out << "\n";
  }
  return 0;
}

}  // namespace talvor
