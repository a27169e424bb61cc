/*
 * Runs __DBDELIM against the current work area. An import reads the file one line at a time with
 * TextLineReader and splits each line with splitColumns. Each line gets a freshly appended record,
 * and its columns go into the fields at the same positions. What the import met is noted in a
 * DelimitedImportReport kept as a runtime component. An export walks the records in scope and
 * formats each chosen field. It buffers the lines and writes them at growing offsets, then ends
 * with byte 26. Failed opens and creations are raised with retry and default.
 */
#include "rdd/delim_commands.h"

#include <string>
#include <vector>

#include "rdd/area_registry.h"
#include "rdd/dbf_area.h"
#include "rdd/delimited_text.h"
#include "rdd/file_system.h"
#include "rdd/file_names.h"
#include "rdd/procedure_helpers.h"
#include "services/conversions.h"
#include "services/dates.h"
#include "services/error.h"
#include "services/error_context.h"
#include "services/runtime.h"
#include "services/text.h"

namespace talvor {

namespace {

// The subsystem tag on every error raised here: the open, create and read failures.
constexpr char kSubsystem[] = "DELIM";

// ".txt" is added to a name without an extension.
std::string withTextExtension(const std::string& name) { return hasExtension(name) ? name : name + ".txt"; }

// BLANK turns the separator into a space, both ways, and turns off quoting on export.
bool isBlankDelimiter(const Value& delimiter) {
  return delimiter.isText() && equalsIgnoreCase(delimiter.asText(), "BLANK");
}

// Opens the import file, raising "Open error" with retry and default; null when
// it stays unopened.
std::unique_ptr<File> openForImport(const std::string& name, DelimitedImportReport& report) {
  // A Retry answer tries the open again. Any other answer returns null, and the import stops with
  // report.opened still false.
  for (;;) {
    std::unique_ptr<File> f = fileSystem().open(name, fmode::Read | fmode::ShareDenyNone);
    if (f) return f;
    report.osCode = fileSystem().lastError();
    RuntimeError e = makeEngineError(kSubsystem, 1001, name, report.osCode);
    e.canRetry = true;
    e.canDefault = true;
    if (raise(e).action != Answer::Retry) return nullptr;
  }
}

// True when a column of the line is the name of the field it goes into: the
// line is a header line.
bool namesFields(const WorkArea& area, const std::vector<std::string_view>& columns, std::size_t n) {
  // n is at most the field count, so fields()[j] stays in range. Blank columns never match.
  for (std::size_t j = 0; j < n; ++j) {
    const std::string text = allTrim(columns[j]);
    if (!text.empty() && equalsIgnoreCase(text, area.fields()[j].name)) return true;
  }
  return false;
}

// Each runtime has its own report, so lastDelimitedImport sees the latest import of that runtime.
DelimitedImportReport& importReport() { return rt().component<DelimitedImportReport>(); }

void importLines(WorkArea& area, const std::string& name, char separator) {
  DelimitedImportReport& report = importReport();
  // The report is reset before opening, so a failed open leaves only file and osCode set.
  report = DelimitedImportReport{};
  report.file = name;
  std::unique_ptr<File> file = openForImport(name, report);
  if (!file) return;
  report.opened = true;
  report.fileSize = file->size();
  std::vector<char> types;
  // Type letters are taken once per import; index j maps to field position j + 1.
  for (const auto& f : area.fields()) types.push_back(f.reportedType());
  DbfArea* const table = area.asDbfTable();
  TextLineReader reader(*file);
  std::string line;
  std::vector<std::string_view> columns;
  ErrorContextScope context([&report] { return report.file + ", line " + std::to_string(report.lines); });
  while (reader.next(line)) {
    ++report.lines;
    splitColumns(line, separator, columns);
    // Extra columns are ignored. Fields without a column keep what appendBlank gave them.
    const std::size_t n = std::min(columns.size(), types.size());
    // Only the first line is tested as a header, and it is imported like any other line.
    if (report.lines == 1) report.firstLineNamesFields = namesFields(area, columns, n);
    // A failed append sets netErr and skips the line's columns, but the line still counts in
    // report.lines.
    rt().netErr = false;
    if (!area.appendBlank(true)) {
      rt().netErr = true;
      continue;
    }
    for (std::size_t j = 0; j < n; ++j) {
      const int k = static_cast<int>(j + 1);
      // DBF tables get the direct store. writeField runs when there is no table or when
      // storeDelimited refuses.
      if (!(table && storeDelimited(*table, k, columns[j], types[j])))
        area.writeField(k, delimitedValue(columns[j], types[j]));
      const bool headerLine = report.lines == 1 && report.firstLineNamesFields;
      // A date column with content that converts to day 0 is noted, except on a header line. For
      // example, "abc" is shorter than eight characters, so it gives 0.
      if (types[j] == 'D' && !headerLine && hasContent(columns[j]) && delimitedValue(columns[j], 'D').asDay() == 0)
        report.invalidDates.note(area.fields()[j].name, report.lines, columns[j]);
    }
  }
  report.text = reader.stats();
  file->close();
  // A file that could not be read to its end has lost lines: not a success.
  if (const int code = reader.readError()) {
    RuntimeError e = makeEngineError(kSubsystem, 1010, name, code);
    e.canDefault = true;
    raise(e);
  }
}

// Numbers are trimmed and dates become digits. Text loses trailing white space, and when quoted
// each quote byte gets a backslash: say "hi" becomes "say \"hi\"". Other kinds give "".
std::string exportText(const Value& v, char quote, bool quoted) {
  switch (v.kind()) {
    case Kind::Number: return allTrim(formatNumberDefault(v.asNumber()));
    case Kind::Date: return dayToDigits(v.asDay());
    case Kind::Logical: return v.asLogical() ? "T" : "F";
    case Kind::Text: {
      std::string s = v.asText();
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
      std::string out;
      if (quoted) out.push_back(quote);
      for (char c : s) {
        if (quoted && c == quote) out.push_back('\\');
        out.push_back(c);
      }
      if (quoted) out.push_back(quote);
      return out;
    }
    default: return std::string();
  }
}

// The positions of the fields to write: all, or those named in the list.
std::vector<int> exportFields(const WorkArea& area, const Value& fields) {
  std::vector<int> positions;
  // A missing or empty list means every field. Names are uppercased; unknown names and non-text
  // entries are skipped, and a repeated name is written twice.
  if (fields.isArray() && !fields.asArray().empty()) {
    for (const Value& name : fields.asArray())
      if (name.isText())
        if (int pos = area.fieldPosition(upperAscii(name.asText()))) positions.push_back(pos);
  } else {
    for (int i = 1; i <= area.countFields(); ++i) positions.push_back(i);
  }
  return positions;
}

std::unique_ptr<File> createForExport(const std::string& name) {
  for (;;) {
    std::unique_ptr<File> f = fileSystem().create(name);
    if (f) return f;
    // Same retry loop as the import open, with the error marked as a creation failure.
    RuntimeError e = makeEngineError(kSubsystem, 1002, name, fileSystem().lastError());
    e.genCode = gen::Create;
    e.description = genericText(gen::Create);
    e.canRetry = true;
    e.canDefault = true;
    if (raise(e).action != Answer::Retry) return nullptr;
  }
}

// An absent block always holds; otherwise the block is called and its result tested.
bool holds(const Value& block) { return !block.isBlock() || isTrue(block.call()); }

void exportRecords(WorkArea& area, const std::string& name, const Value& delimiter, const Value& fields,
                   const Value& forBlock, const Value& whileBlock, const Value& next, const Value& record,
                   const Value& rest) {
  std::unique_ptr<File> file = createForExport(name);
  if (!file) return;
  const bool blank = isBlankDelimiter(delimiter);
  const char separator = blank ? ' ' : ',';
  // The quote is the delimiter's first character, e.g. "'" gives ', and falls back to a double
  // quote. The separator stays a comma unless BLANK.
  const char quote = !blank && delimiter.isText() && !delimiter.asText().empty() ? delimiter.asText()[0] : '"';
  const std::vector<int> positions = exportFields(area, fields);

  // A record number exports that one record. Without rest, while or next the walk starts at the
  // first record, otherwise at the current one.
  if (record.isNumber())
    area.goToIdentity(record);
  else if (!isTrue(rest) && !whileBlock.isBlock() && !next.isNumber())
    area.goFirst();
  // -1 means no count limit. next 0 exports nothing, and next 3 exports at most three records.
  int64_t left = next.isNumber() ? static_cast<int64_t>(next.asDouble()) : -1;
  std::string out;
  uint64_t offset = 0;
  // Each flush writes at the running offset, so the chunks land back to back.
  auto flush = [&] {
    if (!out.empty()) file->writeAt(offset, out.data(), out.size());
    offset += out.size();
    out.clear();
  };
  while (!area.bof() && !area.eof() && left != 0 && holds(whileBlock)) {
    if (holds(forBlock)) {
      bool first = true;
      for (int pos : positions) {
        Value v;
        area.readField(pos, v);
        const std::string text = exportText(v, quote, !blank);
        // Values of other kinds add neither text nor separator. An empty text value still takes a
        // column.
        if (text.empty() && !v.isText()) continue;  // a value of another kind writes nothing
        if (!first) out.push_back(separator);
        out += text;
        first = false;
      }
      out += "\r\n";
      // Flushes once the buffer passes 1,048,576 bytes.
      if (out.size() > (1u << 20)) flush();
    }
    if (left > 0) --left;
    // A single-record export stops here even when next allows more.
    if (record.isNumber()) break;
    area.skipBy(1);
  }
  // Byte 26 is the mark that TextLineReader stops at.
  out.push_back(static_cast<char>(26));
  flush();
  file->close();
}

}  // namespace

const DelimitedImportReport& lastDelimitedImport() { return importReport(); }

Value __DBDELIM(const Value& isExport, const Value& file, const Value& delimiter, const Value& fields,
                const Value& forBlock, const Value& whileBlock, const Value& next, const Value& record,
                const Value& rest) {
  // Without a current work area the error is raised and NIL returned.
  WorkArea* area = currentArea();
  if (!area) {
    RuntimeError e = makeError("DBCMD", gen::NoTable, 2001, "__DBDELIM");
    e.canDefault = true;
    raise(e);
    return Value();
  }
  // "sales" becomes "sales.txt"; "sales.csv" is kept.
  const std::string name = withTextExtension(file.isText() ? file.asText() : std::string());
  if (isTrue(isExport))
    exportRecords(*area, name, delimiter, fields, forBlock, whileBlock, next, record, rest);
  else
    importLines(*area, name, isBlankDelimiter(delimiter) ? ' ' : ',');
  return Value();
}

}  // namespace talvor
