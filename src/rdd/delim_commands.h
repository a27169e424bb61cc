// The delimited text transfer: __DBDELIM imports the lines of a comma-separated
// file as records of the current table (columns into fields by position, typed by
// each field's type letter) or exports records as such lines.
#pragma once

#include <cstdint>

#include "rdd/delimited_text.h"
#include "rdd/lost_values.h"
#include "services/value.h"

namespace talvor {

// What the last delimited import met, for the caller's summary; the records
// written do not depend on it.
struct DelimitedImportReport {
  std::string file;
  bool opened = false;
  int osCode = 0;              // why it was not opened
  int64_t fileSize = 0;
  int64_t lines = 0;
  bool firstLineNamesFields = false;  // a column of line 1 is its field's name
  TextLineReader::Stats text;
  LostValues invalidDates;     // date columns with content that read as no date
};
const DelimitedImportReport& lastDelimitedImport();

// __DBDELIM(export, file, delimiter, fields, for, while, next, record, rest).
// Import (export false): every line becomes one appended record; the file is
// read as a stream. Export: one CR LF line per record in scope, then Ctrl-Z.
Value __DBDELIM(const Value& isExport, const Value& file, const Value& delimiter = {}, const Value& fields = {},
                const Value& forBlock = {}, const Value& whileBlock = {}, const Value& next = {},
                const Value& record = {}, const Value& rest = {});

}  // namespace talvor
