// DB_BROWSE: the library's record browser. A rectangle of the console shows
// the records of the current work area in columns, optionally limited to a
// scope, driven by a key loop with a fixed movement table and the caller's key
// handlers; Enter or typing edits a cell in place (under the record lock), Del
// deletes the current record and Ins appends one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/browse.h"
#include "services/value.h"

namespace talvor {

// A key handler: (key code, scope value, browse) gives true when it handled the key.
using BrowseKeyHandler = std::function<bool(int key, const Value& scope, Browse& browse)>;

// DB_BROWSE's twenty positional arguments, in their order. A column's cargo is
// its edit rule: a picture text (the column's block is edited with it), or a
// list {picture, block to edit} when the edited value differs from the shown one.
// The block edited is a get/set block (called with one argument it stores it),
// as FIELDBLOCK gives.
struct DbBrowseArgs {
  int top = 0;                             // 1-4: the rectangle
  int left = 0;
  int bottom = 0;
  int right = 0;
  std::vector<BrowseColumn> columns;       // 5
  std::function<void()> goTop;             // 6
  std::function<void()> goBottom;          // 7
  std::function<bool()> inScope;           // 8: true while the current record is in the scope
  BrowseKeyHandler before;                 // 9: run before the movement table (empty: handles nothing)
  BrowseKeyHandler after;                  // 10: run once the display is stable
                                           // 11: not used
  std::function<void()> afterStable;       // 12: run after every full stabilisation
  Value scope;                             // 13: empty or NIL for no scope
  std::string keyField;                    // 14: receives the scope value in new records
  std::optional<bool> frame;               // 15: default true
  std::optional<bool> restore;             // 16: default true
  std::optional<bool> displayOnce;         // 17: default false
  std::function<int(int)> skip;            // 18: default MOVEPOINTER(n, inScope)
  std::optional<double> waitSeconds;       // 19: default: wait without limit
  int timeoutKey = 0;                      // 20: taken when the wait elapses
};

// After a cell was edited: the browse is made stable on the record again
// (FORCESTBL) and moves to the next column, or back to the first from the last.
void moveToNextCell(Browse& browse);

// A get/set block over the named field of the current work area: called
// without an argument it gives the field's value, with one it stores it.
Value FIELDBLOCK(const std::string& name);

// Runs the browse until Esc (or once, with displayOnce). Leaves the record
// pointer where the browse ended and, after an in-place edit, the record lock.
// A wait without limit that can never end (the input is closed) ends the
// browse as Esc would.
void DB_BROWSE(const DbBrowseArgs& args);

}  // namespace talvor
