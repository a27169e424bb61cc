// The exact decimal digits of a fraction, checked against the C library's
// printf, which prints a double's exact expansion when asked for enough digits.
#include "services/fraction_digits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace talvor {
namespace {

TEST(FractionDigits, AreTheExactExpansionAtEveryScale) {
  std::mt19937_64 rng(1074);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> fractions = {0.0, 0.5, 0.1, 0.3999999999999999, 1 - 0x1p-53, 0x1p-1074, 0x1p-1022, 0x1.fffffp-1023};
  for (int i = 0; i < 3000; ++i) fractions.push_back(std::ldexp(unit(rng), -static_cast<int>(rng() % 1080)));
  static char printed[1200];
  for (double f : fractions) {
    std::snprintf(printed, sizeof printed, "%.1100f", f);  // "0." and the digits
    const std::string expected(printed + 2);
    FractionDigits digits(f);
    std::string got;
    for (std::size_t k = 0; k < expected.size(); ++k) got += static_cast<char>('0' + digits.next());
    ASSERT_EQ(got, expected) << f;
  }
}

}  // namespace
}  // namespace talvor
