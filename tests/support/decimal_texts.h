// Random decimal numbers and their texts, worked out digit by digit in whole-
// number arithmetic: the independent reference that number formatting (STR, the
// numeric field bytes, numeric keys) is checked against.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace talvor {

// A decimal number +-digits / 10^decimals with at most 18 digits in all.
struct DecimalNumber {
  bool negative = false;
  uint64_t digits = 0;
  int decimals = 0;

  // How many significant digits it has (0 for zero).
  int significant() const {
    int n = 0;
    for (uint64_t d = digits; d != 0; d /= 10) ++n;
    return n;
  }

  // The number rounded half away from zero to `places` decimals (or with
  // trailing zeros added), as STR writes it: a minus only when a non-zero digit
  // remains, "0" before the point of a number below 1, right-aligned to `width`
  // (never cut).
  std::string text(int places, int width = 0) const {
    uint64_t scaled = digits;
    for (int k = decimals; k < places; ++k) scaled *= 10;
    if (places < decimals) {
      uint64_t divisor = 1;
      for (int k = places; k < decimals; ++k) divisor *= 10;
      const uint64_t rest = scaled % divisor;
      scaled /= divisor;
      if (rest >= divisor - rest) ++scaled;  // half away from zero
    }
    std::string s = std::to_string(scaled);
    if (places > 0) {
      if (s.size() <= static_cast<std::size_t>(places)) s.insert(0, places + 1 - s.size(), '0');
      s.insert(s.size() - places, ".");
    }
    if (negative && scaled != 0) s.insert(0, "-");
    if (s.size() < static_cast<std::size_t>(width)) s.insert(0, width - s.size(), ' ');
    return s;
  }
};

// A random number of 1 to `maxSignificant` digits with 0 to `maxDecimals`
// decimals, either sign. A third of them end in a run of nines and a tenth in a
// five (the places where digit generation and rounding go wrong); some are
// zero.
inline DecimalNumber randomDecimal(std::mt19937_64& rng, int maxSignificant, int maxDecimals) {
  DecimalNumber n;
  n.negative = rng() % 2 == 0;
  n.decimals = static_cast<int>(rng() % (maxDecimals + 1));
  const int length = 1 + static_cast<int>(rng() % maxSignificant);
  uint64_t limit = 1;
  for (int k = 0; k < length; ++k) limit *= 10;
  n.digits = rng() % limit;
  const unsigned shape = rng() % 30;
  if (shape < 10) {  // the last 1..length digits nines
    const int nines = 1 + static_cast<int>(rng() % length);
    uint64_t unit = 1;
    for (int k = 0; k < nines; ++k) unit *= 10;
    n.digits = n.digits / unit * unit + (unit - 1);
  } else if (shape < 13) {  // ends in 5
    n.digits = n.digits / 10 * 10 + 5;
  } else if (shape == 13) {
    n.digits = 0;
  }
  return n;
}

}  // namespace talvor
