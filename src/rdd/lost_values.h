// Values that were not empty in an imported file but were stored as empty (a
// date column that is no valid date), counted per field with the first case, so
// that the import can say where data was lost without an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvor {

class LostValues {
 public:
  struct Entry {
    std::string field;
    int64_t count = 0;
    int64_t firstLine = 0;  // 1-based line of the file
    std::string firstText;
  };
  void note(std::string_view field, int64_t line, std::string_view text);
  const std::vector<Entry>& entries() const { return entries_; }
  // "DELIVERED: 3 dates read as empty (first: line 4, "31/02/2012")".
  std::vector<std::string> describe(const char* what) const;

 private:
  std::vector<Entry> entries_;
};

// True when the text holds something other than blanks.
bool hasContent(std::string_view text);

}  // namespace talvor
