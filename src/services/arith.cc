/*
 * Performs the run-time's operators on values. Two numbers stay whole in int64 while neither is a
 * double and the operation does not overflow; otherwise they become a double whose width is taken
 * from the wider operand. Text and date operands get operator-specific handling. A kind that does
 * not fit goes to operandError, which raises the error and keeps raising it until the handler
 * substitutes or defaults. compareValues returns -1, 0 or 1, and exactlyEqual checks the kinds
 * before it compares.
 */
#include "services/arith.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "services/error.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// The subcode of each operator's argument error, so that the report tells which
// operation refused its operands; a unary minus has no second operand.
int operatorSubcode(std::string_view op, const Value& b) {
  // An operator not listed here gets the final fallback subcode.
  if (op == "+") return 1081;
  if (op == "-") return b.isNil() ? 1080 : 1082;
  if (op == "*") return 1083;
  if (op == "/") return 1084;
  if (op == "%") return 1085;
  if (op == "==") return 1070;
  if (op == "=") return 1071;
  return 1089;
}

// Raises an operator's argument error; the answer's substitute value (or NIL
// after a default) is the result. A retry checks the same operands again.
Value operandError(const char* op, const Value& a, const Value& b) {
  RuntimeError e = makeError("BASE", gen::ArgumentError, operatorSubcode(op, b), op);
  e.canSubstitute = true;
  e.args = {a, b};
  // Any other answer, such as a retry, raises the same error again, because the operands cannot
  // change in between.
  for (;;) {
    ErrorAnswer answer = raise(e);
    if (answer.action == Answer::Substitute) return answer.value;
    if (answer.action == Answer::Default) return Value();
  }
}

Value zeroDivisor(const char* op, const Value& a, const Value& b) {
  RuntimeError e = makeError("BASE", gen::ZeroDivisor, 0, op);
  e.canSubstitute = true;
  e.canDefault = true;
  e.args = {a, b};
  // A non-numeric substitute and a default both end in the integer 0.
  for (;;) {
    ErrorAnswer answer = raise(e);
    if (answer.action == Answer::Retry) continue;
    if (answer.action == Answer::Substitute && answer.value.isNumber()) return answer.value;
    return Value::integer(0);
  }
}

int integerWidth(const Number& a, const Number& b) { return std::max(a.width, b.width); }

Value realResult(double v, int width, int decimals) { return Value::real(v, width, decimals); }

// A whole result when both operands are whole and the result fits, else a double.
template <class WholeOp, class RealOp>
Value numeric(const Number& x, const Number& y, WholeOp wholeOp, RealOp realOp, int decimals) {
  if (!x.isDouble && !y.isDouble) {
    int64_t r = 0;
    // The __builtin_*_overflow helpers return true on overflow. For example, INT64_MAX + 1 takes
    // the double path and gives about 9.223372036854776e18.
    if (!wholeOp(x.whole, y.whole, &r)) return Value::integer(r, integerWidth(x, y));
  }
  return realResult(realOp(x.asDouble(), y.asDouble()), integerWidth(x, y), decimals);
}

int64_t dayOf(const Value& v) { return v.asDay(); }

}  // namespace

Value plus(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    const Number &x = a.asNumber(), &y = b.asNumber();
    // The sum has as many decimals as the operand with more: 1.5 + 2.25 gives 2 decimals.
    return numeric(x, y, [](int64_t p, int64_t q, int64_t* r) { return __builtin_add_overflow(p, q, r); },
                   [](double p, double q) { return p + q; }, std::max(x.decimals, y.decimals));
  }
  if (a.isText() && b.isText()) return Value::text(a.asText() + b.asText());
  // The day count is truncated toward zero, so a date + 2.9 adds 2 days.
  if (a.isDate() && b.isNumber()) return Value::date(dayOf(a) + static_cast<int64_t>(b.asDouble()));
  if (a.isNumber() && b.isDate()) return Value::date(dayOf(b) + static_cast<int64_t>(a.asDouble()));
  return operandError("+", a, b);
}

Value minus(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    const Number &x = a.asNumber(), &y = b.asNumber();
    return numeric(x, y, [](int64_t p, int64_t q, int64_t* r) { return __builtin_sub_overflow(p, q, r); },
                   [](double p, double q) { return p - q; }, std::max(x.decimals, y.decimals));
  }
  if (a.isText() && b.isText()) {
    const std::string& left = a.asText();
    std::size_t end = left.size();
    while (end > 0 && left[end - 1] == ' ') --end;
    // For example, "ab  " - "cd" gives "abcd  ".
    return Value::text(left.substr(0, end) + b.asText() + std::string(left.size() - end, ' '));
  }
  if (a.isDate() && b.isNumber()) return Value::date(dayOf(a) - static_cast<int64_t>(b.asDouble()));
  if (a.isDate() && b.isDate()) return Value::integer(dayOf(a) - dayOf(b));
  return operandError("-", a, b);
}

Value times(const Value& a, const Value& b) {
  if (!a.isNumber() || !b.isNumber()) return operandError("*", a, b);
  const Number &x = a.asNumber(), &y = b.asNumber();
  // The decimals add up: 1.25 * 0.5 gives 3 decimals.
  return numeric(x, y, [](int64_t p, int64_t q, int64_t* r) { return __builtin_mul_overflow(p, q, r); },
                 [](double p, double q) { return p * q; }, x.decimals + y.decimals);
}

Value divide(const Value& a, const Value& b) {
  if (!a.isNumber() || !b.isNumber()) return operandError("/", a, b);
  // This test comes before the whole-number path, so a whole zero divisor never reaches the % in
  // the condition below.
  if (b.asDouble() == 0) return zeroDivisor("/", a, b);
  const Number &x = a.asNumber(), &y = b.asNumber();
  // The whole path is taken only when the division is exact, and INT64_MIN / -1 is excluded
  // because it overflows. Even then, 6 / 3 comes out as a real 2 with SET DECIMALS decimals, while
  // 7 / 2 gives 3.5 through doubles.
  if (!x.isDouble && !y.isDouble && y.whole != 0 && x.whole % y.whole == 0 &&
      !(x.whole == std::numeric_limits<int64_t>::min() && y.whole == -1))
    return realResult(static_cast<double>(x.whole / y.whole), integerWidth(x, y), rt().settings.decimals);
  return realResult(x.asDouble() / y.asDouble(), integerWidth(x, y), rt().settings.decimals);
}

Value modulo(const Value& a, const Value& b) {
  if (!a.isNumber() || !b.isNumber()) return operandError("%", a, b);
  if (b.asDouble() == 0) return zeroDivisor("%", a, b);
  const Number &x = a.asNumber(), &y = b.asNumber();
  // A divisor of -1 goes to fmod, because INT64_MIN % -1 traps. Both paths take the dividend's
  // sign: -7 % 3 is -1.
  if (!x.isDouble && !y.isDouble && y.whole != -1) return Value::integer(x.whole % y.whole, integerWidth(x, y));
  return realResult(std::fmod(x.asDouble(), y.asDouble()), integerWidth(x, y), std::max(x.decimals, y.decimals));
}

Value negate(const Value& a) {
  if (!a.isNumber()) return operandError("-", a, Value());
  Number n = a.asNumber();
  // Negating INT64_MIN overflows, so that value becomes a double instead.
  if (!n.isDouble && n.whole != std::numeric_limits<int64_t>::min()) {
    n.whole = -n.whole;
  } else {
    n.real = -n.asDouble();
    n.isDouble = true;
  }
  return Value::number(n);
}

int compareValues(const Value& a, const Value& b, bool exact) {
  auto sign = [](auto d) { return d < 0 ? -1 : d > 0 ? 1 : 0; };
  if (a.isText() && b.isText()) {
    std::string_view x = a.asText(), y = b.asText();
    // Only a left text at least as long as the right is shortened. "abc" = "ab" gives 0, but "ab"
    // = "abc" compares the full texts and gives -1.
    if (!exact && x.size() >= y.size()) x = x.substr(0, y.size());
    const int c = x.compare(y);
    return sign(c);
  }
  if (a.isNumber() && b.isNumber()) {
    const Number &x = a.asNumber(), &y = b.asNumber();
    // Comparing whole values directly avoids the precision lost when a large int64 is converted to
    // double.
    if (!x.isDouble && !y.isDouble) return sign(x.whole < y.whole ? -1 : x.whole > y.whole ? 1 : 0);
    return sign(x.asDouble() - y.asDouble());
  }
  if (a.isDate() && b.isDate()) return sign(a.asDay() - b.asDay());
  if (a.isLogical() && b.isLogical()) return sign(static_cast<int>(a.asLogical()) - static_cast<int>(b.asLogical()));
  if (a.isNil() && b.isNil()) return 0;
  const Value r = operandError(exact ? "==" : "=", a, b);
  // The sign of a numeric substitute becomes the result, and anything else counts as equal.
  return r.isNumber() ? sign(r.asDouble()) : 0;
}

bool exactlyEqual(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  // NIL == NIL is false here, even though compareValues returns 0 for it.
  if (!a.isText() && !a.isNumber() && !a.isDate() && !a.isLogical()) return false;
  return compareValues(a, b, true) == 0;
}

}  // namespace talvor
