/*
 * Checks the runtime's number, date and text conversions on worked cases: formatNumber and STR
 * widths, rounding and overflow stars, VAL's parse with its width and decimals, and CTOD under a
 * date format and century epoch. It also covers SUBSTR, AT, the trims, EMPTY and ASC at their
 * edges, and an encrypt and decrypt round trip. The ArgumentErrors fixture installs an error
 * handler that logs each raised operation and message line and hands back queued answers. The last
 * tests use it to show how Retry, Substitute and the default answer shape a function's result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "services/arith.h"
#include "services/cipher.h"
#include "services/conversions.h"
#include "services/dates.h"
#include "services/functions.h"
#include "services/runtime.h"

namespace talvor {
namespace {

// Both build the Number through Value, so a case holds a real or an integer as the runtime makes
// them.
Number real(double v) { return Value::real(v).asNumber(); }
Number whole(int64_t v) { return Value::integer(v).asNumber(); }

TEST(Str, DigitGenerationAndRounding) {
  struct Case {
    Number n;
    int width, decimals;
    const char* expected;
  };
  // Halves round away from zero even where the double lies just below the half (2.675 to 2.68,
  // 1.005 to 1.01), and -0.004 prints 0.00 without its sign. A result longer than the width
  // becomes width stars: -1000 with 2 decimals needs eight characters in seven.
  const Case cases[] = {
      {real(12.345), 7, 2, "  12.35"}, {real(2.675), 7, 2, "   2.68"},  {real(1.005), 6, 2, "  1.01"},
      {real(0.125), 7, 2, "   0.13"},  {real(-5.25), 7, 2, "  -5.25"},  {real(-0.005), 7, 2, "  -0.01"},
      {real(-0.004), 7, 2, "   0.00"}, {real(1234.5), 7, 2, "1234.50"}, {real(-999.5), 7, 2, "-999.50"},
      {real(12345.5), 7, 2, "*******"}, {whole(-1000), 7, 2, "*******"}, {real(-1000), 7, 2, "*******"},
      {real(99.995), 7, 2, " 100.00"}, {whole(0), 6, 0, "     0"},      {whole(123456), 6, 0, "123456"},
      {whole(-12345), 6, 0, "-12345"}, {whole(1234567), 6, 0, "******"}, {real(12345.5), 6, 0, " 12346"},
      {real(-0.5), 6, 0, "    -1"},    {real(-0.4), 6, 0, "     0"},     {whole(12), 7, 2, "  12.00"},
      {real(12.5), 6, 2, " 12.50"},    {real(1234.5), 6, 2, "******"},    {whole(-3), 4, 0, "  -3"},
      {real(5), 2, 2, "**"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatNumber(c.n, c.width, c.decimals), c.expected) << c.n.asDouble() << " " << c.width << "," << c.decimals;
}

TEST(Str, CommandFormsAndDefaults) {
  EXPECT_EQ(STR(Value::integer(5), Value::integer(0)).asText(), "         5");  // width 0 counts as 10
  // A negative decimals count prints no decimals, and 5.5 rounds up to 6.
  EXPECT_EQ(STR(Value::real(5.5), Value::integer(4), Value::integer(-1)).asText(), "   6");
  // VAL's Number carries its width and decimals, so STR with no width gives back the parsed text.
  EXPECT_EQ(STR(VAL(Value::text("12.50"))).asText(), "12.50");
  EXPECT_EQ(STR(Value::integer(42)).asText(), "        42");
  // STRZERO puts the sign ahead of the zero padding.
  EXPECT_EQ(STRZERO(Value::integer(-5), Value::integer(4)).asText(), "-005");
}

TEST(Str, NeverCrashesAndKeepsTheWidth) {
  const bool sanitized = std::getenv("TALVOR_SANITIZED") != nullptr;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-20, 25), width(1, 40), dec(0, 20);
  // Magnitudes run from about 1e-20 to 1e25, widths 1 to 40 and decimals 0 to 20; only the length
  // is checked, and sanitized builds run a tenth of the rounds.
  const int rounds = sanitized ? 100000 : 1000000;
  for (int i = 0; i < rounds; ++i) {
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    const int w = width(rng), d = dec(rng);
    const std::string s = formatNumber(real(v), w, d);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(w)) << v << " " << w << "," << d;
  }
}

TEST(Val, WidthsAndDecimals) {
  struct Case {
    const char* text;
    double value;
    int width, decimals;
  };
  // The value stops at the first character that cannot continue a number: "12-" gives 12, "1.5.3"
  // gives 1.5, "1e3" gives 1 since no exponent is read, and "- 5" gives 0.
  const Case cases[] = {
      {"   42", 42, 5, 0}, {"12-", 12, 3, 0}, {"- 5", 0, 3, 0},    {"", 0, 0, 0},      {"1.5.3", 1.5, 1, 3},
      {"1e3", 1, 3, 0},   {"12.50", 12.5, 2, 2}, {".5", 0.5, 1, 1}, {"-.5", -0.5, 2, 1}, {"7.", 7, 2, 0},
  };
  for (const auto& c : cases) {
    const Number n = parseVal(c.text);
    EXPECT_DOUBLE_EQ(n.asDouble(), c.value) << c.text;
    EXPECT_EQ(n.width, c.width) << c.text;
    EXPECT_EQ(n.decimals, c.decimals) << c.text;
  }
  EXPECT_FALSE(parseVal("42").isDouble);
  EXPECT_TRUE(parseVal("99999999999999999999").isDouble);  // past 64 bits
}

TEST(Ctod, FormatAndEpoch) {
  struct Case {
    const char* text;
    int y, m, d;  // 0 = the empty date
  };
  // With epoch 1932, two-digit years 32 to 99 fall in the 1900s and 00 to 31 in the 2000s. An
  // impossible day such as 31 February or 29 February 1900, or text with no separators or with
  // spaces, gives the empty date 0.
  const Case cases[] = {
      {"25/12/2011", 2011, 12, 25}, {"25.12.11", 2011, 12, 25}, {"1/2/31", 2031, 2, 1},
      {"1/2/32", 1932, 2, 1},       {"31/02/2011", 0, 0, 0},    {"20111225", 0, 0, 0},
      {"", 0, 0, 0},                {"25 12 2011", 0, 0, 0},    {"29/02/2000", 2000, 2, 29},
      {"29/02/1900", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const int64_t expected = c.y ? dayFromYmd(c.y, c.m, c.d) : 0;
    EXPECT_EQ(parseDate(c.text, "dd/mm/yy", 1932), expected) << c.text;
  }
  EXPECT_EQ(parseDate("12/25/2011", "mm/dd/yyyy", 1900), dayFromYmd(2011, 12, 25));
  EXPECT_EQ(dayFromYmd(2000, 1, 1), 2451545);
  EXPECT_EQ(dayToDigits(digitsToDay("20120214")), "20120214");
  // The empty date renders as eight spaces.
  EXPECT_EQ(dayToDigits(0), "        ");
}

TEST(Text, SubstrAtTrimEmpty) {
  auto before = [](const char* t) {
    const Value text = Value::text(t);
    // AT gives 0 when there is no "#", so the length becomes -1 and SUBSTR returns empty; with "#"
    // at position 1 the length is 0.
    return SUBSTR(text, Value::integer(1), minus(AT(Value::text("#"), text), Value::integer(1))).asText();
  };
  EXPECT_EQ(before("AB12#X"), "AB12");
  EXPECT_EQ(before("NOHASH"), "");
  EXPECT_EQ(before("#FIRST"), "");
  // A negative start counts from the end, start 0 acts as 1, a start past the end gives empty, and
  // a negative start reaching before the text is clamped to its first character.
  EXPECT_EQ(SUBSTR(Value::text("abcdef"), Value::integer(-2)).asText(), "ef");
  EXPECT_EQ(SUBSTR(Value::text("abcdef"), Value::integer(0), Value::integer(2)).asText(), "ab");
  EXPECT_EQ(SUBSTR(Value::text("abc"), Value::integer(5)).asText(), "");
  EXPECT_EQ(SUBSTR(Value::text("abc"), Value::integer(-9), Value::integer(2)).asText(), "ab");
  // TRIM strips trailing spaces only and keeps the tab, while ALLTRIM and EMPTY treat tab, CR and
  // LF as blanks too.
  EXPECT_EQ(TRIM(Value::text(" a\t  ")).asText(), " a\t");
  EXPECT_EQ(ALLTRIM(Value::text("\t\r\n a  ")).asText(), "a");
  EXPECT_TRUE(EMPTY(Value::text(" \t\r\n")).asLogical());
  EXPECT_TRUE(EMPTY(Value()).asLogical());
  EXPECT_FALSE(EMPTY(Value::text(" x")).asLogical());
  EXPECT_EQ(ASC(Value::text("")).asDouble(), 0);
  // ASC reads the byte unsigned and gives 0 for empty text.
  EXPECT_EQ(ASC(Value::text("\xc8")).asDouble(), 200);
}

TEST(Cipher, ExamplesAndRoundTrip) {
  const std::string abc = encryptText("abc", nullptr);
  EXPECT_EQ(abc, std::string("\x62\xC2\x81"));
  const std::string empty;
  EXPECT_EQ(encryptText("abc", &empty), abc);  // an empty key is no key
  EXPECT_EQ(ENCRYPT(Value::text("")).asText(), "");
  EXPECT_EQ(ENCRYPT(Value::integer(5)).asText(), "");
  std::mt19937 rng(3);
  // Random texts up to 600 bytes and keys of 1 to 12 bytes, zero bytes included, must keep their
  // length and decrypt back.
  for (int round = 0; round < 2000; ++round) {
    std::string text(rng() % 601, '\0'), key(1 + rng() % 12, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    for (char& c : key) c = static_cast<char>(rng());
    const std::string enc = encryptText(text, &key);
    ASSERT_EQ(enc.size(), text.size());
    ASSERT_EQ(decryptText(enc, &key), text);
  }
  const std::string text256(256, 'x');
  EXPECT_EQ(encryptText(text256, nullptr)[0], 'x');  // length byte 0, no rotation at 0
}

class ArgumentErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    rt().reset();
    // Answers are used in queue order; once the queue is empty the handler returns a default
    // ErrorAnswer.
    rt().errorHandler = [this](RuntimeError& e) {
      seen.push_back(e.operation);
      lines.push_back(e.messageLine());
      if (!answers.empty()) {
        ErrorAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
      }
      return ErrorAnswer{};
    };
  }
  void TearDown() override { rt().reset(); }
  std::vector<std::string> seen;
  std::vector<std::string> lines;
  std::vector<ErrorAnswer> answers;
};

TEST_F(ArgumentErrors, EveryFunctionRaisesForAKindItDoesNotTake) {
  const Value date = Value::date(1);
  const std::vector<std::pair<const char*, std::function<Value()>>> calls = {
      {"STR", [&] { return STR(Value::text("x")); }},
      {"VAL", [&] { return VAL(Value::integer(1)); }},
      {"CTOD", [&] { return CTOD(date); }},
      {"TRIM", [&] { return TRIM(Value()); }},
      {"ALLTRIM", [&] { return ALLTRIM(Value::integer(1)); }},
      {"SUBSTR", [&] { return SUBSTR(Value::text("x"), Value::text("1")); }},
      {"AT", [&] { return AT(Value::integer(1), Value::text("x")); }},
      {"ASC", [&] { return ASC(date); }},
      {"YEAR", [&] { return YEAR(Value::text("2011")); }},
  };
  for (const auto& [name, call] : calls) {
    seen.clear();
    EXPECT_TRUE(call().isNil()) << name;  // default answer: NIL
    EXPECT_EQ(seen, std::vector<std::string>{name});
    // Each function has its own subcode: the report never shows "???".
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().find("???"), std::string::npos) << lines.back();
  }
}

TEST_F(ArgumentErrors, RetryRaisesAgainAndSubstituteGivesTheResult) {
  // Retry makes TRIM raise again, and Substitute then ends it with "sub" as the result, so two
  // errors are logged.
  answers = {ErrorAnswer{Answer::Retry, {}}, ErrorAnswer{Answer::Substitute, Value::text("sub")}};
  EXPECT_EQ(TRIM(Value::integer(3)).asText(), "sub");
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ArgumentErrors, ZeroDivisorGivesTheSubstituteOrZero) {
  // Integer and real zero divisors both raise under "/"; with no answer queued the result is 0.
  EXPECT_EQ(divide(Value::integer(5), Value::integer(0)).asDouble(), 0);
  answers = {ErrorAnswer{Answer::Substitute, Value::integer(7)}};
  EXPECT_EQ(divide(Value::integer(5), Value::real(0.0)).asDouble(), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"/", "/"}));
  EXPECT_DOUBLE_EQ(divide(Value::integer(60), Value::real(6.0)).asDouble(), 10);
}

}  // namespace
}  // namespace talvor
