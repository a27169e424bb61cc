/*
 * Collects, for one import run, a StepReport per step (file, table, record count, warnings, notes)
 * and the errors answered Default, then renders them as summary lines or as warning lines. A
 * caller begins a step, keeps the returned reference and fills it in. Errors answered Default are
 * merged by their message line, so a repeat only raises a count. warningCount counts each distinct
 * answered error once, plus every step warning. The report is one run-time component, reached
 * through importReport.
 */
#include "app/import_report.h"

#include <cstdio>

#include "rdd/table_ops.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// The count is named only from the second occurrence on: count 1 gives "msg (answered Default)",
// count 3 gives "msg (answered Default, 3 times)".
std::string answeredLine(const AnsweredError& e) {
  std::string line = e.messageLine + " (answered Default";
  if (e.count > 1) line += ", " + std::to_string(e.count) + " times";
  return line + ")";
}

}  // namespace

StepReport& ImportReport::begin(std::string file, std::string table) {
  // Records start at -1, meaning not counted, until the caller sets them. The returned reference
  // stays valid only until the next begin, since push_back may move the vector's elements.
  steps.push_back(StepReport{std::move(file), std::move(table), -1, {}, {}});
  return steps.back();
}

void ImportReport::noteDefaultAnswer(const std::string& messageLine, const std::vector<std::string>& details) {
  // Exact match on the message line, searched linearly; a repeat keeps the details of the first
  // occurrence and only bumps the count.
  for (AnsweredError& e : defaults) {
    if (e.messageLine == messageLine) {
      ++e.count;
      return;
    }
  }
  defaults.push_back(AnsweredError{messageLine, details, 1});
}

int64_t ImportReport::warningCount() const {
  // Each distinct answered error counts once, however often it was answered.
  int64_t n = static_cast<int64_t>(defaults.size());
  for (const auto& s : steps) n += static_cast<int64_t>(s.warnings.size());
  return n;
}

std::vector<std::string> ImportReport::summaryLines() const {
  std::vector<std::string> lines;
  lines.push_back("Import summary:");
  for (const auto& s : steps) {
    char buf[256];
    // A step never counted (records still -1) shows file and table without a count. The widths pad
    // short names, and snprintf cuts a line at 255 characters.
    if (s.records >= 0)
      std::snprintf(buf, sizeof buf, "  %-24s -> %-10s %10lld records", s.file.c_str(), s.table.c_str(),
                    static_cast<long long>(s.records));
    else
      std::snprintf(buf, sizeof buf, "  %-24s -> %-10s", s.file.c_str(), s.table.c_str());
    lines.push_back(buf);
    for (const auto& w : s.warnings) lines.push_back("    warning: " + w);
    for (const auto& n : s.notes) lines.push_back("    note: " + n);
  }
  // The heading appears only when at least one error was answered Default.
  if (!defaults.empty()) lines.push_back("  Errors answered Default (the run went on without what failed):");
  for (const auto& e : defaults) {
    lines.push_back("    warning: " + answeredLine(e));
    for (const auto& d : e.firstDetails) lines.push_back("      " + d);
  }
  for (const auto& n : notes) lines.push_back("  note: " + n);
  return lines;
}

std::vector<std::string> ImportReport::warningLines() const {
  std::vector<std::string> lines;
  for (const auto& s : steps)
    for (const auto& w : s.warnings) lines.push_back("warning: " + s.file + ": " + w);
  // Unlike the summary, notes and the first details of answered errors are left out here.
  for (const auto& e : defaults) lines.push_back("warning: " + answeredLine(e));
  return lines;
}

// Reads the structure of the table open in the current work area as rows of {name, type, length,
// ...}; a non-array result adds nothing.
void warnAboutFieldsOfLengthZero(StepReport& step) {
  const Value structure = DBSTRUCT();
  if (!structure.isArray()) return;
  for (const Value& row : structure.asArray()) {
    const ValueArray& field = row.asArray();
    // Rows with fewer than three entries or a non-numeric length are skipped.
    if (field.size() >= 3 && field[2].isNumber() && field[2].asDouble() == 0)
      step.warnings.push_back(step.table + ": field " + field[0].asText() + " has length 0; its column is dropped");
  }
}

ImportReport& importReport() { return rt().component<ImportReport>(); }

}  // namespace talvor
