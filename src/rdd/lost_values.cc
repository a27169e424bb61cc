/*
 * Counts, per field, the import values that were stored as empty, and turns the counts into report
 * lines.
 */
#include "rdd/lost_values.h"

namespace talvor {

// A linear search keeps fields in first-seen order; a repeat only raises the count, so the line
// and text stay those of the first case.
void LostValues::note(std::string_view field, int64_t line, std::string_view text) {
  for (Entry& e : entries_) {
    if (e.field == field) {
      ++e.count;
      return;
    }
  }
  // Only the first 40 characters of the offending text are kept.
  entries_.push_back(Entry{std::string(field), 1, line, std::string(text.substr(0, 40))});
}

std::vector<std::string> LostValues::describe(const char* what) const {
  std::vector<std::string> lines;
  for (const Entry& e : entries_)
    lines.push_back(e.field + ": " + std::to_string(e.count) + " " + what + " (first: line " +
                    std::to_string(e.firstLine) + ", \"" + e.firstText + "\")");
  return lines;
}

bool hasContent(std::string_view text) { return text.find_first_not_of(' ') != std::string_view::npos; }

}  // namespace talvor
