/*
 * Implements the command-level run-time functions on Values. Each function checks the kinds of its
 * arguments and calls argumentError when they do not fit; the handler's substitute then becomes
 * the result. Otherwise the result is built with the number, date and text conversions. Number
 * text comes from formatNumber and formatNumberDefault, so STR, STRZERO, ROUND and the padding
 * functions follow those width and rounding rules. DTOC and CTOD read the date format and epoch
 * from the runtime settings, and __SETCENTURY, SETCOLOR and ISCOLOR read or change settings
 * directly.
 */
#include "services/functions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "services/cipher.h"

#include "services/conversions.h"
#include "services/dates.h"
#include "services/error.h"
#include "services/runtime.h"
#include "services/text.h"

namespace talvor {

namespace {

// The subcode of each function's argument error, so that the report tells which
// function refused its arguments; any function not listed uses 1100.
int argumentSubcode(std::string_view function) {
  // Names are compared exactly, so a name in another case, such as "str", falls through to 1100.
  static constexpr std::pair<std::string_view, int> kSubcodes[] = {
      {"STR", 1101},     {"VAL", 1102},   {"CTOD", 1103},  {"DTOC", 1104},      {"DTOS", 1105},  {"TRIM", 1106},
      {"RTRIM", 1107},   {"LTRIM", 1108}, {"ALLTRIM", 1109}, {"SUBSTR", 1110},  {"LEFT", 1111},  {"RIGHT", 1112},
      {"AT", 1113},      {"UPPER", 1114}, {"LOWER", 1115}, {"PADR", 1116},      {"PADL", 1117},  {"SPACE", 1118},
      {"REPLICATE", 1119}, {"CHR", 1120}, {"ASC", 1121},   {"LEN", 1122},       {"INT", 1123},   {"ROUND", 1124},
      {"ABS", 1125},     {"YEAR", 1126},  {"MONTH", 1127}, {"DAY", 1128},
  };
  for (const auto& [name, subCode] : kSubcodes)
    if (name == function) return subCode;
  return 1100;
}

// Raises the function's argument error and gives the handler's substitute (NIL
// after a default). A retry checks the same arguments again, so it raises again.
Value argumentError(const char* function, std::initializer_list<Value> args) {
  // The function name is also the operation, which messageLine prints after ": " when there is no
  // file name. Only substitution is marked as allowed.
  RuntimeError e = makeError("BASE", gen::ArgumentError, argumentSubcode(function), function);
  e.canSubstitute = true;
  e.args.assign(args.begin(), args.end());
  // A Retry raises the same error again with its try count raised; only Substitute or Default
  // leave the loop.
  for (;;) {
    ErrorAnswer answer = raise(e);
    if (answer.action == Answer::Substitute) return answer.value;
    if (answer.action == Answer::Default) return Value();
  }
}

// NIL counts as an optional number that was not written.
bool optionalNumber(const Value& v) { return v.isNil() || v.isNumber(); }
// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
int64_t whole(const Value& v) { return static_cast<int64_t>(v.asDouble()); }
int64_t wholeOr(const Value& v, int64_t fallback) { return v.isNumber() ? whole(v) : fallback; }

// Numbers use their default STR form with the blanks trimmed; dates use DTOC under the current
// format, logicals use T or F, and any other kind gives empty text.
std::string padText(const Value& v) {
  switch (v.kind()) {
    case Kind::Text: return v.asText();
    case Kind::Number: return allTrim(formatNumberDefault(v.asNumber()));
    case Kind::Date: return DTOC(v).asText();
    case Kind::Logical: return v.asLogical() ? "T" : "F";
    default: return std::string();
  }
}

int dayPart(const Value& date, int which) {
  int y, m, d;
  ymdFromDay(date.asDay(), y, m, d);
  return which == 0 ? y : which == 1 ? m : d;
}

}  // namespace

// A NIL width gives the default form and ignores decimals; otherwise NIL decimals count as 0, and
// formatNumber turns a width of 0 or less into 10.
Value STR(const Value& number, const Value& width, const Value& decimals) {
  if (!number.isNumber() || !optionalNumber(width) || !optionalNumber(decimals))
    return argumentError("STR", {number, width, decimals});
  if (width.isNil()) return Value::text(formatNumberDefault(number.asNumber()));
  return Value::text(formatNumber(number.asNumber(), static_cast<int>(whole(width)),
                                  static_cast<int>(wholeOr(decimals, 0))));
}

Value STRZERO(const Value& number, const Value& width, const Value& decimals) {
  Value s = STR(number, width, decimals);
  if (!s.isText()) return s;
  std::string text = s.asText();
  // Asterisks from an overflow are returned as they are, and so is a non-text substitute from an
  // argument error.
  if (text.find('*') != std::string::npos) return s;
  const std::size_t minus = text.find('-');
  // Worked example with STR giving "   -5": the minus becomes a blank, every blank becomes 0
  // ("00000"), and the sign is put back in front as "-0005".
  if (minus != std::string::npos) text[minus] = ' ';
  for (char& c : text)
    if (c == ' ') c = '0';
  if (minus != std::string::npos) text[0] = '-';
  return Value::text(text);
}

Value VAL(const Value& text) {
  if (!text.isText()) return argumentError("VAL", {text});
  return Value::number(parseVal(text.asText()));
}

Value CTOD(const Value& text) {
  if (!text.isText()) return argumentError("CTOD", {text});
  // Text that is no valid date gives day 0, the empty date.
  return Value::date(parseDate(text.asText(), rt().settings.dateFormat, rt().settings.epoch));
}

Value DTOC(const Value& date) {
  if (!date.isDate()) return argumentError("DTOC", {date});
  std::string format = rt().settings.dateFormat;
  int y, m, d;
  ymdFromDay(date.asDay(), y, m, d);
  // For the empty date (day 0), each run is filled with blanks, so the separators of the format
  // remain.
  const bool empty = date.asDay() == 0;
  // Each run of d, m or y letters takes the last digits of its part.
  std::string out = format;
  auto fill = [&](char letter, int value) {
    std::size_t pos = 0;
    // The search runs on a lowercased copy, and a run may mix cases, so "DD" and "dd" are both
    // filled.
    while ((pos = lowerAscii(out).find(letter, pos)) != std::string::npos) {
      std::size_t end = pos;
      while (end < out.size() && (out[end] == letter || out[end] == letter - 'a' + 'A')) ++end;
      std::string digits = std::to_string(value);
      const std::size_t n = end - pos;
      if (digits.size() < n) digits.insert(0, n - digits.size(), '0');
      // Keeps the last n digits, zero-padded first: day 5 under "dd" gives "05", and a four-digit
      // year under "yy" keeps its last two digits.
      digits = digits.substr(digits.size() - n);
      for (std::size_t i = 0; i < n; ++i) out[pos + i] = empty ? ' ' : digits[i];
      pos = end;
    }
  };
  // Filled digits are never letters, so a later fill cannot match text written by an earlier one.
  fill('d', d);
  fill('m', m);
  fill('y', y);
  return Value::text(out);
}

Value DTOS(const Value& date) {
  if (!date.isDate()) return argumentError("DTOS", {date});
  return Value::text(dayToDigits(date.asDay()));
}

Value TRIM(const Value& text) {
  if (!text.isText()) return argumentError("TRIM", {text});
  // TRIM and RTRIM both drop only trailing blanks of code 32, not tabs or line ends.
  return Value::text(trimRight(text.asText()));
}

Value RTRIM(const Value& text) {
  if (!text.isText()) return argumentError("RTRIM", {text});
  return Value::text(trimRight(text.asText()));
}

Value LTRIM(const Value& text) {
  if (!text.isText()) return argumentError("LTRIM", {text});
  const std::string& s = text.asText();
  std::size_t begin = 0;
  while (begin < s.size() && (s[begin] == ' ' || s[begin] == '\t' || s[begin] == '\n' || s[begin] == '\r')) ++begin;
  return Value::text(s.substr(begin));
}

Value ALLTRIM(const Value& text) {
  if (!text.isText()) return argumentError("ALLTRIM", {text});
  return Value::text(allTrim(text.asText()));
}

Value SUBSTR(const Value& text, const Value& start, const Value& length) {
  if (!text.isText() || !start.isNumber() || !optionalNumber(length))
    return argumentError("SUBSTR", {text, start, length});
  const std::string& s = text.asText();
  const int64_t size = static_cast<int64_t>(s.size());
  int64_t from = whole(start);
  // A start of 0 counts as 1, and a negative start counts from the end: with size 5, a start of -2
  // gives 5-2+1 = 4, the last two characters. A start far below the text's beginning stops at 1.
  if (from == 0) from = 1;
  if (from < 0) from = std::max<int64_t>(size + from + 1, 1);
  if (from > size) return Value::text("");
  int64_t count = length.isNil() ? size - from + 1 : whole(length);
  if (count <= 0) return Value::text("");
  // A length that runs past the end is cut back to the characters that remain.
  count = std::min(count, size - from + 1);
  return Value::text(s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count)));
}

Value LEFT(const Value& text, const Value& count) {
  if (!text.isText() || !count.isNumber()) return argumentError("LEFT", {text, count});
  // Counts below 0 give empty text; counts above the length give the whole text.
  const int64_t n = std::clamp<int64_t>(whole(count), 0, static_cast<int64_t>(text.asText().size()));
  return Value::text(text.asText().substr(0, static_cast<std::size_t>(n)));
}

Value RIGHT(const Value& text, const Value& count) {
  if (!text.isText() || !count.isNumber()) return argumentError("RIGHT", {text, count});
  const std::string& s = text.asText();
  const int64_t n = std::clamp<int64_t>(whole(count), 0, static_cast<int64_t>(s.size()));
  return Value::text(s.substr(s.size() - static_cast<std::size_t>(n)));
}

Value AT(const Value& sought, const Value& text) {
  if (!sought.isText() || !text.isText()) return argumentError("AT", {sought, text});
  // Empty sought text gives 0, not 1.
  if (sought.asText().empty()) return Value::integer(0);
  const std::size_t pos = text.asText().find(sought.asText());
  // Positions are 1-based; 0 means not found.
  return Value::integer(pos == std::string::npos ? 0 : static_cast<int64_t>(pos) + 1);
}

Value UPPER(const Value& text) {
  if (!text.isText()) return argumentError("UPPER", {text});
  return Value::text(upperAscii(text.asText()));
}

Value LOWER(const Value& text) {
  if (!text.isText()) return argumentError("LOWER", {text});
  return Value::text(lowerAscii(text.asText()));
}

Value PADR(const Value& value, const Value& length, const Value& fill) {
  if (!length.isNumber() || !(fill.isNil() || fill.isText())) return argumentError("PADR", {value, length, fill});
  // A negative length counts as 0.
  const std::size_t n = static_cast<std::size_t>(std::max<int64_t>(whole(length), 0));
  // Only the first character of the fill text is used; empty or NIL fill means a blank.
  const char f = fill.isText() && !fill.asText().empty() ? fill.asText()[0] : ' ';
  std::string s = padText(value);
  // resize both pads and truncates, so longer text keeps its first n characters.
  s.resize(n, f);
  return Value::text(s);
}

Value PADL(const Value& value, const Value& length, const Value& fill) {
  if (!length.isNumber() || !(fill.isNil() || fill.isText())) return argumentError("PADL", {value, length, fill});
  const std::size_t n = static_cast<std::size_t>(std::max<int64_t>(whole(length), 0));
  const char f = fill.isText() && !fill.asText().empty() ? fill.asText()[0] : ' ';
  std::string s = padText(value);
  // Unlike PADR, text that is too long keeps its last n characters.
  if (s.size() >= n) return Value::text(s.substr(s.size() - n));
  return Value::text(std::string(n - s.size(), f) + s);
}

Value SPACE(const Value& count) {
  if (!count.isNumber()) return argumentError("SPACE", {count});
  return Value::text(std::string(static_cast<std::size_t>(std::max<int64_t>(whole(count), 0)), ' '));
}

Value REPLICATE(const Value& text, const Value& count) {
  if (!text.isText() || !count.isNumber()) return argumentError("REPLICATE", {text, count});
  std::string out;
  // A count of 0 or less gives empty text.
  for (int64_t i = 0; i < whole(count); ++i) out += text.asText();
  return Value::text(out);
}

Value CHR(const Value& code) {
  if (!code.isNumber()) return argumentError("CHR", {code});
  // Only the low 8 bits count: 321 gives the character with code 65.
  return Value::text(std::string(1, static_cast<char>(static_cast<uint8_t>(whole(code) & 0xFF))));
}

Value ASC(const Value& text) {
  if (!text.isText()) return argumentError("ASC", {text});
  const std::string& s = text.asText();
  // The byte is read as unsigned, so codes 128 to 255 come back positive; empty text gives 0.
  return Value::integer(s.empty() ? 0 : static_cast<uint8_t>(s[0]));
}

Value LEN(const Value& value) {
  if (value.isText()) return Value::integer(static_cast<int64_t>(value.asText().size()));
  if (value.isArray()) return Value::integer(static_cast<int64_t>(value.asArray().size()));
  // Only text and arrays have a length; any other kind raises the argument error.
  return argumentError("LEN", {value});
}

Value EMPTY(const Value& value) {
  switch (value.kind()) {
    case Kind::Nil: return Value::logical(true);
    case Kind::Text: return Value::logical(isEmptyText(value.asText()));
    case Kind::Number: return Value::logical(value.asDouble() == 0);
    case Kind::Date: return Value::logical(value.asDay() == 0);
    case Kind::Logical: return Value::logical(!value.asLogical());
    case Kind::Array: return Value::logical(value.asArray().empty());
    // A block never counts as empty; any kind the switch does not name counts as empty.
    case Kind::Block: return Value::logical(false);
  }
  return Value::logical(true);
}

Value VALTYPE(const Value& value) { return Value::text(std::string(1, value.typeLetter())); }

Value INT(const Value& number) {
  if (!number.isNumber()) return argumentError("INT", {number});
  const Number& n = number.asNumber();
  // A number already held as an integer is returned as it is, width included.
  if (!n.isDouble) return number;
  const double t = std::trunc(n.real);
  // A truncated value within the int64 range becomes an integer with the original width; a larger
  // one stays a double with 0 decimals.
  if (std::fabs(t) < 9.2e18) return Value::integer(static_cast<int64_t>(t), n.width);
  return Value::real(t, n.width, 0);
}

Value ROUND(const Value& number, const Value& decimals) {
  if (!number.isNumber() || !decimals.isNumber()) return argumentError("ROUND", {number, decimals});
  const int d = static_cast<int>(std::max<int64_t>(whole(decimals), 0));
  // Rounds by formatting to d decimals in 60 positions and reading the text back, so rounding is
  // half away from zero: 2.5 gives "3", and -2.5 gives "-3".
  const std::string text = formatNumber(number.asNumber(), 60, d);
  // A number too wide even for 60 positions is returned unrounded.
  if (text.find('*') != std::string::npos) return number;
  return Value::real(std::strtod(text.c_str(), nullptr), number.asNumber().width, d);
}

Value ABS(const Value& number) {
  if (!number.isNumber()) return argumentError("ABS", {number});
  Number n = number.asNumber();
  // INT64_MIN is left negative, since its negation does not fit in int64.
  if (!n.isDouble && n.whole < 0 && n.whole != INT64_MIN) n.whole = -n.whole;
  if (n.isDouble) n.real = std::fabs(n.real);
  return Value::number(n);
}

Value DATE() { return Value::date(todayDay()); }

Value YEAR(const Value& date) {
  if (!date.isDate()) return argumentError("YEAR", {date});
  // YEAR has display width 5; MONTH and DAY have width 3.
  return Value::integer(dayPart(date, 0), 5);
}

Value MONTH(const Value& date) {
  if (!date.isDate()) return argumentError("MONTH", {date});
  return Value::integer(dayPart(date, 1), 3);
}

Value DAY(const Value& date) {
  if (!date.isDate()) return argumentError("DAY", {date});
  return Value::integer(dayPart(date, 2), 3);
}

// Returns the previous setting; a non-logical argument leaves the setting as it is, so the call
// only queries it.
Value __SETCENTURY(const Value& on) {
  const bool previous = rt().settings.century;
  if (on.isLogical()) rt().settings.century = on.asLogical();
  return Value::logical(previous);
}

Value SETCOLOR(const Value& colours) {
  // The previous colours are returned; a non-text argument changes nothing.
  Value previous = Value::text(rt().settings.colours);
  if (colours.isText()) rt().settings.colours = colours.asText();
  return previous;
}

Value ISCOLOR() { return Value::logical(rt().settings.colourDisplay); }

Value ENCRYPT(const Value& text, const Value& key) {
  // Non-text or empty text gives empty text without using the key.
  if (!text.isText() || text.asText().empty()) return Value::text("");
  // A key that is not text is passed on as a null pointer.
  const std::string* k = key.isText() ? &key.asText() : nullptr;
  return Value::text(encryptText(text.asText(), k));
}

Value DECRYPT(const Value& text, const Value& key) {
  if (!text.isText() || text.asText().empty()) return Value::text("");
  const std::string* k = key.isText() ? &key.asText() : nullptr;
  return Value::text(decryptText(text.asText(), k));
}

}  // namespace talvor
