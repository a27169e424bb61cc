/*
 * Rounds amounts to tenths or half tenths by reading the hundredths digit from STR(n, 10, 2) text.
 * It also scrambles text by reversing and shifting its codes, caps a number to the width of a
 * field's value and rearranges a colour setting. The rounding functions and the scramble return
 * values of other types unchanged.
 */
#include "util/small_utilities.h"

#include <array>
#include <string>

#include "rdd/procedure_helpers.h"
#include "services/arith.h"
#include "services/functions.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// The hundredths digit of n as STR(n, 10, 2) shows it; an overflowing text (all
// asterisks) reads as 0.
int hundredthsDigit(const Value& text) {
  const std::string& t = text.asText();
  const char last = t.empty() ? '0' : t.back();
  return last >= '0' && last <= '9' ? last - '0' : 0;
}

Value hundredths(int d) { return divide(Value::integer(d), Value::integer(100)); }

// Trim both ends, reverse, shift every code, pad to the original length.
Value scramble(const Value& text, int shift) {
  if (!text.isText()) return text;
  const std::string& original = text.asText();
  const std::string trimmed = ALLTRIM(text).asText();
  std::string out(trimmed.rbegin(), trimmed.rend());
  // Masking with 0xFF wraps codes in both directions, so DECRYPTX's negative shift stays within a
  // byte.
  for (char& c : out) c = static_cast<char>((static_cast<unsigned char>(c) + shift) & 0xFF);
  // Spaces trimmed from either end come back as padding on the right, so the length is kept.
  out.resize(original.size(), ' ');
  return Value::text(std::move(out));
}

}  // namespace

Value ROUND10(const Value& n) {
  if (!n.isNumber()) return n;
  const int d = hundredthsDigit(ALLTRIM(STR(n, Value::integer(10), Value::integer(2))));
  // 12.34 (digit 4) gives 12.30; 12.36 gives 12.30 + 0.1 = 12.40; a zero digit returns n as it is.
  if (d == 0) return n;
  const Value down = minus(n, hundredths(d));
  return d < 5 ? down : plus(down, Value::real(0.1, 1, 1));
}

Value ROUND5(const Value& n) {
  if (!n.isNumber()) return n;
  const Value text = ALLTRIM(STR(n, Value::integer(10), Value::integer(2)));
  const Value rounded = VAL(text);
  const int d = hundredthsDigit(text);
  // Traces: 7.21 gives 7.20, 7.23 gives 7.25, 7.26 gives 7.25 and 7.28 gives 7.30; digits 0 and 5
  // keep the two-decimal value.
  switch (d) {
    case 1:
    case 2:
      return minus(rounded, hundredths(d));
    case 3:
    case 4:
    case 6:
    case 7:
      return plus(minus(rounded, hundredths(d)), Value::real(0.05, 1, 2));
    case 8:
    case 9:
      return minus(plus(rounded, Value::real(0.1, 1, 1)), hundredths(d));
    default:
      return rounded;
  }
}

Value ROUNDUP(const Value& n) { return ROUND(n, Value::integer(0)); }

Value ENCRYPTX(const Value& text) { return scramble(text, kScrambleShift); }

Value DECRYPTX(const Value& text) { return scramble(text, -kScrambleShift); }

Value NMAX(const Value& n, const Value& field) {
  if (!n.isNumber()) return n;
  const Value current = fieldNamed(textOr(field));
  if (!current.isNumber()) return n;
  // The cap has as many nines as the text of STR(INT(current)) has characters: a 3-character text
  // gives 999.
  const std::size_t digits = STR(INT(current)).asText().size();
  const Value cap = VAL(Value::text(std::string(digits, '9')));
  return n.asDouble() > cap.asDouble() ? cap : n;
}

void MAKECOLOR(const Value& colours, const Value& mode) {
  std::array<std::string, 5> parts;
  const std::string text = textOr(colours);
  std::size_t from = 0;
  for (std::string& part : parts) {
    // Parts past the last comma stay empty and text after a fifth comma is dropped: "W/N,N/W"
    // becomes "W/N,N/W,,,".
    if (from > text.size()) break;
    const std::size_t comma = text.find(',', from);
    part = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? text.size() + 1 : comma + 1;
  }
  const std::string m = textOr(mode);
  // Modes are compared exactly: "B" replaces the second part with X, and "R" swaps the first two
  // parts.
  if (m == "B") parts[1] = "X";
  if (m == "R") std::swap(parts[0], parts[1]);
  SETCOLOR(Value::text(parts[0] + "," + parts[1] + "," + parts[2] + "," + parts[3] + "," + parts[4]));
}

Value CHKCOLOR() {
  const Value* mono = rt().findPublic("_MONO");
  // A true _MONO overrides a colour display; an undeclared _MONO leaves the result to ISCOLOR.
  return Value::logical(!(mono && isTrue(*mono)) && isTrue(ISCOLOR()));
}

Value TRUE() { return Value::logical(true); }

Value FALSE() { return Value::logical(false); }

}  // namespace talvor
