/*
 * Checks a group of small library routines: ROUND5, ROUND10 and ROUNDUP against examples and an
 * exact integer model; ENCRYPTX and DECRYPTX round trips and their known losses; MAKECOLOR and
 * CHKCOLOR over the console colour settings; NMAX capping a number to a numeric field's whole
 * digits; and calling these by name in expressions. Numbers go in through VAL and come out through
 * STR, so comparisons match the runtime's own number formatting rather than raw doubles.
 */
#include "util/small_utilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "rdd/db_commands.h"
#include "rdd/table_ops.h"
#include "services/expr/expression.h"
#include "services/functions.h"
#include "services/runtime.h"
#include "support/scratch_folder_test.h"
#include "util/library_functions.h"

namespace talvor {
namespace {

// Formats through STR with a fixed width and number of decimals, so expected and actual values are
// compared as the same text.
std::string str(const Value& n, int width, int decimals) {
  return STR(n, Value::integer(width), Value::integer(decimals)).asText();
}

// An amount in thousandths as the decimal text STR gives it.
std::string thousandthsText(int64_t k, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*lld.%03lld", width - 4, static_cast<long long>(k / 1000),
                static_cast<long long>(k % 1000));
  return buf;
}

// The amount goes through VAL of its decimal text, so the routines see the value that parsing
// gives rather than a double computed as k / 1000.
Value amount(int64_t thousandths) { return VAL(Value::text(thousandthsText(thousandths, 14))); }

// Each input is rounded to two decimals first, and the hundredths digit then decides: for example
// 12.33 becomes 12.35 under ROUND5 and 12.30 under ROUND10, while 12.996 rounds to 13.00 and stays
// there.
TEST(SmallUtilities, RoundingExamples) {
  struct Case {
    const char* in;
    const char* round5;
    const char* round10;
  } cases[] = {
      {"12.31", "12.30", "12.30"}, {"12.33", "12.35", "12.30"}, {"12.37", "12.35", "12.40"},
      {"12.38", "12.40", "12.40"}, {"12.35", "12.35", "12.40"}, {"12.996", "13.00", "13.00"},
      {"12.34", "12.35", "12.30"}, {"12.30", "12.30", "12.30"}, {"0.01", "0.00", "0.00"},
  };
  for (const auto& c : cases) {
    const Value n = VAL(Value::text(c.in));
    EXPECT_EQ(str(ROUND5(n), 10, 2), str(VAL(Value::text(c.round5)), 10, 2)) << c.in;
    EXPECT_EQ(str(ROUND10(n), 10, 2), str(VAL(Value::text(c.round10)), 10, 2)) << c.in;
  }
  // The correction applies to the value itself, not to its two-decimal rounding;
  // a negative amount moves away from the multiple; an overflowing text reads as 0.
  EXPECT_EQ(str(ROUND10(VAL(Value::text("12.346"))), 10, 3), "    12.396");
  // The same arithmetic applies below zero: taking away the hundredths digit 4 turns -12.34 into
  // -12.38.
  EXPECT_EQ(str(ROUND10(VAL(Value::text("-12.34"))), 10, 2), "    -12.38");
  // A hundredths digit of 2 would normally take this value to .10; here it comes back unchanged.
  EXPECT_EQ(str(ROUND10(VAL(Value::text("123456789.12"))), 14, 2), "  123456789.12");
  // ROUNDUP rounds halves away from zero in both directions.
  EXPECT_EQ(str(ROUNDUP(VAL(Value::text("2.5"))), 4, 0), "   3");
  EXPECT_EQ(str(ROUNDUP(VAL(Value::text("-2.5"))), 4, 0), "  -3");
}

// Exact reference in thousandths: two-decimal rounding (half up), then the
// hundredths digit decides the correction; the results are compared as numbers.
TEST(SmallUtilities, RoundingFollowsAnExactDecimalModel) {
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int64_t> amounts(0, 99'999'999);  // up to 99,999.999
  for (int i = 0; i < 20000; ++i) {
    int64_t k = amounts(rng);
    // A thousandths digit of 5 is a tie in the two-decimal rounding and is moved to 6, so the
    // model never depends on how ties are formatted.
    if (k % 10 == 5) ++k;  // halves are the number formatting's own concern
    // Half-up rounding to cents, for example k = 12334 gives 1233, so d = 3 and ROUND5 expects
    // 1235, that is 12.35.
    const int64_t cents = (k + 5) / 10;
    const int d = static_cast<int>(cents % 10);
    int64_t five = cents - d;
    if (d == 3 || d == 4 || d == 6 || d == 7) five += 5;
    if (d == 8 || d == 9) five += 10;
    // A hundredths digit of 0 or 5 is already a multiple of 0.05 and is left as it is.
    if (d == 0 || d == 5) five = cents;
    ASSERT_NEAR(ROUND5(amount(k)).asDouble(), five / 100.0, 1e-7) << k;
    // ROUND10 corrects k itself and keeps its thousandths: k = 12334 with d = 3 expects 12304,
    // that is 12.304, while ROUND5 expects whole cents.
    const int64_t ten = d == 0 ? k : k - d * 10 + (d >= 5 ? 100 : 0);
    ASSERT_NEAR(ROUND10(amount(k)).asDouble(), ten / 1000.0, 1e-7) << k;
  }
}

TEST(SmallUtilities, ScramblingRoundTripsAndItsDocumentedLosses) {
  const std::string ab = ENCRYPTX(Value::text("AB  ")).asText();
  // The non-blank part comes back reversed with each code shifted by kScrambleShift, and the
  // trailing blanks stay where they are.
  const std::string expected{char('B' + kScrambleShift), char('A' + kScrambleShift), ' ', ' '};
  EXPECT_EQ(ab, expected);
  EXPECT_EQ(DECRYPTX(Value::text(ab)).asText(), "AB  ");
  EXPECT_EQ(ENCRYPTX(Value::text("")).asText(), "");

  // Every text of codes 32-255 without a leading blank comes back whole.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> codes(32, 255), lengths(0, 20);
  for (int i = 0; i < 5000; ++i) {
    std::string t(static_cast<std::size_t>(lengths(rng)), ' ');
    for (char& c : t) c = static_cast<char>(codes(rng));
    // A leading blank is one of the known losses below, so the random texts avoid it.
    if (!t.empty() && t[0] == ' ') t[0] = 'x';
    const Value scrambled = ENCRYPTX(Value::text(t));
    ASSERT_EQ(scrambled.asText().size(), t.size());
    ASSERT_EQ(DECRYPTX(scrambled).asText(), t);
  }

  // Leading white space is lost (the blanks go to the right); so is a plain code
  // that scrambles to a blank at either end, or to a tab at the scrambled start.
  const char toBlank = static_cast<char>(32 - kScrambleShift);
  const char toTab = static_cast<char>(9 - kScrambleShift);
  struct Loss {
    std::string plain, back;
  } losses[] = {
      {"  AB", "AB  "},
      {"\tAB", "AB "},
      {std::string("AB") + toBlank, "AB "},
      {std::string(1, toBlank) + "AB", "AB "},
      {std::string("AB") + toTab, "AB "},
      {std::string(1, toTab) + "AB", std::string(1, toTab) + "AB"},
  };
  for (const auto& l : losses) EXPECT_EQ(DECRYPTX(ENCRYPTX(Value::text(l.plain))).asText(), l.back);
}

TEST(SmallUtilities, MakecolorSetsTheConsoleColours) {
  rt().reset();
  struct Case {
    const char* colours;
    const char* mode;
    const char* set;
  } cases[] = {
      {"N/BG,BG/N", "R", "BG/N,N/BG,,,"},
      {"N/BG,BG/N", "B", "N/BG,X,,,"},
      {"N/BG,BG/N", "Q", "N/BG,BG/N,,,"},
      {"W/B,GR+/R,B,N,W/N,EXTRA", "R", "GR+/R,W/B,B,N,W/N"},
  };
  for (const auto& c : cases) {
    MAKECOLOR(Value::text(c.colours), Value::text(c.mode));
    EXPECT_EQ(SETCOLOR().asText(), c.set) << c.colours << " " << c.mode;
  }
  MAKECOLOR(Value::text(""), Value::text("B"));
  // SETCOLOR returns the setting it replaces: an empty list with mode B leaves only the X in the
  // second slot.
  EXPECT_EQ(SETCOLOR(Value::text("W/N")).asText(), ",X,,,");  // the old setting
  EXPECT_EQ(SETCOLOR().asText(), "W/N");
  rt().reset();
}

TEST(SmallUtilities, ChkcolorFollowsMonoAndTheDisplay) {
  rt().reset();
  // After a reset the display counts as colour; either _MONO set true or a display without colour
  // makes CHKCOLOR false.
  EXPECT_TRUE(CHKCOLOR().asLogical());
  rt().setPublic("_MONO", Value::logical(true));
  EXPECT_FALSE(CHKCOLOR().asLogical());
  rt().setPublic("_MONO", Value::logical(false));
  rt().settings.colourDisplay = false;
  EXPECT_FALSE(CHKCOLOR().asLogical());
  rt().reset();
}

class NmaxTest : public ScratchFolderTest {};

TEST_F(NmaxTest, CapsToTheWholeDigitsOfTheField) {
  // PRICE (N,7,2) has 7 - 2 - 1 = 4 whole digits and so a cap of 9999; QTY (N,5,0) has 5 whole
  // digits and a cap of 99999.
  DBCREATE(Value::text("t"), Value::array({fieldRow("PRICE", "N", 7, 2), fieldRow("QTY", "N", 5, 0),
                                           fieldRow("NAME", "C", 5)}));
  DBUSEAREA(Value::logical(false), Value(), Value::text("t"));
  DBAPPEND();
  struct Case {
    double n;
    const char* field;
    double expected;
  } cases[] = {
      {123456, "PRICE", 9999}, {12, "PRICE", 12}, {-123456, "PRICE", -123456},
      {123456, "QTY", 99999},  {99999, "QTY", 99999}, {123456, "NAME", 123456},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NMAX(Value::real(c.n), Value::text(c.field)).asDouble(), c.expected) << c.n << " " << c.field;
}

TEST(SmallUtilities, AreCallableByNameFromExpressions) {
  rt().reset();
  // The routines can be named in expression text only after registerLibraryFunctions has run.
  registerLibraryFunctions();
  EXPECT_EQ(STR(evalText("ROUND5(12.33)"), Value::integer(6), Value::integer(2)).asText(), " 12.35");
  EXPECT_EQ(evalText("DECRYPTX(ENCRYPTX('AB  '))").asText(), "AB  ");
  EXPECT_TRUE(evalText("TRUE() .AND. !FALSE()").asLogical());
  evalText("MAKECOLOR('N/BG,BG/N', 'R')");
  EXPECT_EQ(SETCOLOR().asText(), "BG/N,N/BG,,,");
  rt().reset();
}

}  // namespace
}  // namespace talvor
