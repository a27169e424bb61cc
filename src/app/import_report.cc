#include "app/import_report.h"

#include <cstdio>

#include "rdd/table_ops.h"
#include "services/runtime.h"

namespace talvor {

StepReport& ImportReport::begin(std::string file, std::string table) {
  steps.push_back(StepReport{std::move(file), std::move(table), -1, {}});
  return steps.back();
}

std::vector<std::string> ImportReport::summaryLines() const {
  std::vector<std::string> lines;
  lines.push_back("Import summary:");
  for (const auto& s : steps) {
    char buf[256];
    if (s.records >= 0)
      std::snprintf(buf, sizeof buf, "  %-24s -> %-10s %10lld records", s.file.c_str(), s.table.c_str(),
                    static_cast<long long>(s.records));
    else
      std::snprintf(buf, sizeof buf, "  %-24s -> %-10s", s.file.c_str(), s.table.c_str());
    lines.push_back(buf);
    for (const auto& w : s.warnings) lines.push_back("    warning: " + w);
  }
  return lines;
}

std::vector<std::string> ImportReport::warningLines() const {
  std::vector<std::string> lines;
  for (const auto& s : steps)
    for (const auto& w : s.warnings) lines.push_back("warning: " + s.file + ": " + w);
  return lines;
}

void warnAboutFieldsOfLengthZero(StepReport& step) {
  const Value structure = DBSTRUCT();
  if (!structure.isArray()) return;
  for (const Value& row : structure.asArray()) {
    const ValueArray& field = row.asArray();
    if (field.size() >= 3 && field[2].isNumber() && field[2].asDouble() == 0)
      step.warnings.push_back(step.table + ": field " + field[0].asText() + " has length 0; its column is dropped");
  }
}

ImportReport& importReport() { return rt().component<ImportReport>(); }

}  // namespace talvor
