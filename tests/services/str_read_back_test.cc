// A number read from its own STR text gives that text again: a numeric field or
// an index key written from a value that was read from a field keeps its digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "services/conversions.h"
#include "services/functions.h"
#include "support/decimal_texts.h"

namespace talvor {
namespace {

TEST(StrReadBack, EveryTextWithOneOrTwoDecimalsComesBackUnchanged) {
  struct Layout {
    int width, decimals;
    double scale;
  };
  for (const Layout& l : {Layout{6, 1, 10}, Layout{8, 2, 100}}) {
    int wrong = 0;
    std::string first;
    for (int k = -9999; k <= 99999; ++k) {
      char text[32];
      std::snprintf(text, sizeof text, "%*.*f", l.width, l.decimals, k / l.scale);
      const std::string got = formatNumber(VAL(Value::text(text)).asNumber(), l.width, l.decimals);
      if (got != text && wrong++ == 0) first = "\"" + std::string(text) + "\" gives \"" + got + "\"";
    }
    EXPECT_EQ(wrong, 0) << "width " << l.width << ", decimals " << l.decimals << ": first " << first;
  }
  EXPECT_EQ(STR(Value::real(7.3), Value::integer(6), Value::integer(1)).asText(), "   7.3");
  EXPECT_EQ(STR(Value::real(2.3), Value::integer(6), Value::integer(1)).asText(), "   2.3");
}

// Every decimal text of at most 15 significant digits with up to six decimals,
// read by VAL (and as the nearest double), gives STR the same text at its own
// decimals; with more decimals it gains trailing zeros (as long as they stay
// within 15 significant positions, the precision a double carries), and with
// fewer it is rounded half away from zero, as exact decimal arithmetic rounds it.
TEST(StrReadBack, DecimalTextsKeepTheirDigitsAndRoundAsDecimals) {
  const int rounds = std::getenv("TALVOR_SANITIZED") ? 60000 : 400000;
  std::mt19937_64 rng(20261212);
  int checked = 0, wrong = 0;
  std::string firstWrong;
  const auto check = [&](const Number& n, const std::string& source, const DecimalNumber& ref, int places) {
    const std::string plain = ref.text(places);
    const int width = static_cast<int>(plain.size() + rng() % 3);
    const std::string expected = ref.text(places, width);
    const std::string got = formatNumber(n, width, places);
    ++checked;
    if (got != expected && wrong++ < 5)
      firstWrong += "\n  STR(VAL(\"" + source + "\"), " + std::to_string(width) + ", " + std::to_string(places) +
                    ") gives \"" + got + "\", not \"" + expected + "\"";
  };
  for (int i = 0; i < rounds; ++i) {
    const DecimalNumber ref = randomDecimal(rng, 15, 6);
    DecimalNumber magnitude = ref;
    magnitude.negative = false;
    const std::string source = (ref.negative ? "-" : "") + magnitude.text(ref.decimals);
    Number asDouble;
    asDouble.isDouble = true;
    asDouble.real = std::strtod(source.c_str(), nullptr);
    for (const Number& n : {VAL(Value::text(source)).asNumber(), asDouble}) {
      check(n, source, ref, ref.decimals);
      const int roomForZeros = 15 - std::max(ref.significant(), 1);
      if (roomForZeros > 0) check(n, source, ref, ref.decimals + 1 + static_cast<int>(rng() % std::min(roomForZeros, 3)));
      if (ref.decimals > 0) check(n, source, ref, static_cast<int>(rng() % ref.decimals));
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << checked << ":" << firstWrong;
}

}  // namespace
}  // namespace talvor
