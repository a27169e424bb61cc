// What the import run met, step by step, for the summary shown when it ends: the
// file read, the table filled and its record count, and a warning for every
// situation in which data is lost without an error (an export missing, empty or
// unreadable, cut short or with joined lines; lines with more than 93 columns;
// dates that read as no date), and every error that was answered Default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvor {

struct StepReport {
  std::string file;
  std::string table;
  int64_t records = -1;  // -1 when the table could not be counted
  std::vector<std::string> warnings;
  std::vector<std::string> notes;  // worth knowing, no data lost
};

struct AnsweredError {
  std::string messageLine;
  std::vector<std::string> firstDetails;  // those of its first occurrence
  int64_t count = 0;
};

struct ImportReport {
  std::vector<StepReport> steps;
  std::vector<AnsweredError> defaults;  // errors answered Default, in order of first occurrence
  std::vector<std::string> notes;       // about the whole run, said in the summary, not warnings

  StepReport& begin(std::string file, std::string table);
  void noteDefaultAnswer(const std::string& messageLine, const std::vector<std::string>& details);
  // Warnings and errors answered Default.
  int64_t warningCount() const;
  // The summary as text lines; warnings are prefixed with "warning: ".
  std::vector<std::string> summaryLines() const;
  // The warnings alone, each naming its file.
  std::vector<std::string> warningLines() const;
};

// Adds a warning for every field of the current work area's table whose length
// is 0 (a damaged descriptor): whatever the step stores there is dropped.
void warnAboutFieldsOfLengthZero(StepReport& step);

// The run's report (a run-time component: empty after rt().reset()).
ImportReport& importReport();

}  // namespace talvor
