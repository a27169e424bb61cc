#include "util/table_browser.h"

#include "rdd/db_commands.h"
#include "rdd/procedure_helpers.h"

namespace talvor {

namespace {

// Walks n records with DBSKIP and stops at either end of the table.
int skipRecords(int n) {
  int moved = 0;
  if (n == 0 || isTrue(EOF_())) return 0;
  while (moved < n) {
    DBSKIP(Value::integer(1));
    if (isTrue(EOF_())) {
      DBSKIP(Value::integer(-1));
      break;
    }
    ++moved;
  }
  while (moved > n) {
    DBSKIP(Value::integer(-1));
    if (isTrue(BOF())) break;
    --moved;
  }
  return moved;
}

}  // namespace

Browse TBROWSEDB(int top, int left, int bottom, int right) {
  Browse b(top, left, bottom, right);
  b.goTopBlock = [] { DBGOTOP(); };
  b.goBottomBlock = [] { DBGOBOTTOM(); };
  b.skipBlock = skipRecords;
  b.atEnd = [] { return isTrue(EOF_()); };
  return b;
}

}  // namespace talvor
