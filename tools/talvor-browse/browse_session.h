// The full-screen browse of the current table: the screen frame with the
// table's name, DB_BROWSE over every field (a column per field, headed by its
// name), and the tool's keys in DB_BROWSE's before handler: F1 keys, F2 the
// record editor, F3 a seek, F4 the next order, F5 a refresh, F7 a report, Del
// with a question, and Enter on a field that names a reference table (edited
// under LOOKUP1's validation). The record lock an edit takes is given back once
// the browse is stable again, so that other users can edit the record.
#pragma once

#include <string>
#include <vector>

#include "reference_fields.h"
#include "util/db_browse.h"

namespace talvor::browse_tool {

class BrowseSession {
 public:
  // Over the current work area's table, shown under `title`.
  explicit BrowseSession(std::string title);

  // DB_BROWSE's arguments for the browse rectangle (rows 2 to 22).
  DbBrowseArgs browseArgs();
  // Paints the frame and browses until Esc.
  void run();

 private:
  // A field of the table, as its structure gives it.
  struct FieldColumn {
    int position;
    std::string name;
    char type;
    int length;
    int decimals;
    std::optional<Reference> reference;
  };

  bool before(int key, Browse& browse);
  void afterStable();
  void showStatus();
  void editRecord(Browse& browse);
  void seek(Browse& browse);
  void nextOrder(Browse& browse);
  void refresh(Browse& browse);
  void deleteRecord(Browse& browse);
  void editReference(Browse& browse, const FieldColumn& column);

  std::string title_;
  std::vector<FieldColumn> fields_;
};

}  // namespace talvor::browse_tool
