/*
 * Moves the current work area's record pointer for a browse. GOTOTOP and GOTOBOTT seek the scope
 * with soft seek on. NORECORDS tests the scope and then puts the pointer back. MOVEPOINTER steps
 * one record at a time and steps back once it has left the file or the scope. FORCESTBL and STABLE
 * refresh a Browse and stabilise it fully.
 */
#include "util/browse_navigation.h"

#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/procedure_helpers.h"
#include "services/key_codes.h"
#include "services/runtime.h"

namespace talvor {

bool isEmptyScope(const Value& scope) {
  if (scope.isNil()) return true;
  if (scope.isText()) return scope.asText().empty();
  return false;
}

namespace {

// Keeps the soft-seek setting for the length of a scope.
class SoftSeek {
 public:
  explicit SoftSeek(bool on) : saved_(rt().settings.softSeek) { rt().settings.softSeek = on; }
  ~SoftSeek() { rt().settings.softSeek = saved_; }
  SoftSeek(const SoftSeek&) = delete;
  SoftSeek& operator=(const SoftSeek&) = delete;

 private:
  bool saved_;
};

void skip(int n) { DBSKIP(Value::integer(n)); }

void stabilizeFully(Browse& b) {
  while (!b.stabilize()) {
  }
}

}  // namespace

void GOTOTOP(const Value& scope) {
  SoftSeek soft(true);
  if (isEmptyScope(scope))
    DBGOTOP();
  else
    DBSEEK(scope);
}

void GOTOBOTT(const Value& scope) {
  SoftSeek soft(true);
  if (isEmptyScope(scope)) {
    DBGOBOTTOM();
    return;
  }
  if (scope.isText()) {
    std::string beyond = scope.asText();
    // Scope "AB" seeks "AC". Soft seek lands on the first key after every key that begins with
    // "AB", and the skip(-1) below steps back to the last record in the scope.
    beyond.back() = static_cast<char>(static_cast<unsigned char>(beyond.back()) + 1);  // 255 wraps to 0
    DBSEEK(Value::text(beyond));
  } else if (scope.isNumber()) {
    // A numeric scope of 5 seeks 6 with the same width and decimals, and then steps back one
    // record.
    DBSEEK(Value::real(scope.asDouble() + 1, scope.asNumber().width, scope.asNumber().decimals));
  }
  skip(-1);
}

Value NORECORDS(const Value& scope) {
  SoftSeek soft(false);
  // The pointer is restored at the end, so the search never moves the caller's record.
  const Value recno = RECNO();
  bool none = true;
  if (!isEmptyScope(scope)) {
    none = !isTrue(DBSEEK(scope));
  } else {
    DBGOTOP();
    // Without a scope, only a record that is not deleted counts as a record.
    while (!isTrue(EOF_())) {
      if (!isTrue(DELETED())) {
        none = false;
        break;
      }
      skip(1);
    }
  }
  DBGOTO(recno);
  return Value::logical(none);
}

Value MOVEPOINTER(const Value& nValue, const std::function<bool()>& inScope) {
  const int n = nValue.isNumber() ? static_cast<int>(nValue.asDouble()) : 0;
  int moved = 0;
  if (n == 0) {
    // n of 0 only rereads the current record.
    skip(0);
    return Value::integer(0);
  }
  while (!isTrue(EOF_()) && !isTrue(BOF()) && moved != n && inScope()) {
    if (n > 0) {
      skip(1);
      ++moved;
    } else {
      skip(-1);
      --moved;
    }
  }
  // Example: n is 3, starting one record before the last. The first skip reaches the last record
  // (moved 1), and the second hits EOF (moved 2). The code then steps back, giving 1.
  if (isTrue(EOF_())) {
    skip(-1);
    --moved;
  } else if (isTrue(BOF())) {
    // A skip(-1) that hit BOF counted a move that did not happen, so the count is undone.
    ++moved;
    DBGOTO(RECNO());
  } else if (!inScope()) {
    // The last step went outside the scope, so it is undone in the opposite direction.
    if (moved > 0) {
      skip(-1);
      --moved;
    } else {
      skip(1);
      ++moved;
    }
  }
  return Value::integer(moved);
}

Value FORCESTBL(Browse& b) {
  // RECCOUNT bounds the upward steps, so the loop ends even when the start record never comes back
  // into view.
  const double limit = RECCOUNT().asDouble();
  const Value start = RECNO();
  b.refreshAll();
  stabilizeFully(b);
  // No valid record after the refresh, so the browse restarts at the top.
  if (RECNO().asDouble() == 0 || isTrue(EOF_()) || isTrue(BOF())) {
    DBGOTOP();
    b.refreshAll();
    stabilizeFully(b);
    return Value::logical(true);
  }
  double steps = 0;
  // Moves the highlight up until it sits on the starting record again.
  while (RECNO().asDouble() != start.asDouble()) {
    b.up();
    stabilizeFully(b);
    if (++steps > limit) {
      DBGOTOP();
      b.refreshAll();
      stabilizeFully(b);
      break;
    }
  }
  return Value::logical(true);
}

Value STABLE(Browse& b) {
  b.refreshAll();
  stabilizeFully(b);
  return Value::logical(true);
}

Value NOHORIZ(const Value& k) {
  // A key that is not a number never counts as a sideways key.
  if (!k.isNumber()) return Value::logical(false);
  switch (static_cast<int>(k.asDouble())) {
    case key::Left:
    case key::Right:
    case key::Home:
    case key::End:
    case key::CtrlHome:
    case key::CtrlEnd: return Value::logical(true);
    default: return Value::logical(false);
  }
}

}  // namespace talvor
