// The decimal digits of the fraction part of a double, produced one at a time
// and exactly: the digits of the stored binary value itself, with none of the
// error that repeated floating-point multiplication by ten adds. STR takes its
// decimal and look-ahead digits from here.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace talvor {

__extension__ typedef unsigned __int128 Uint128;

class FractionDigits {
 public:
  // `fraction` is at least 0 and below 1.
  explicit FractionDigits(double fraction);

  // The next decimal digit (0 to 9); 0 for ever once the expansion has ended.
  int next() {
    if (shift_ <= kNarrowShift) {
      narrow_ *= 10;
      const int digit = static_cast<int>(narrow_ >> shift_);
      narrow_ &= (uint64_t{1} << shift_) - 1;
      return digit;
    }
    return nextWide();
  }

 private:
  // fraction = rest / 2^shift, the rest held in the narrowest form in which
  // rest * 10 still fits: 64 bits, 128 bits, or limbs for the smallest
  // fractions (below about 1e-22).
  static constexpr int kNarrowShift = 60;
  static constexpr int kMediumShift = 123;
  static constexpr int kLimbs = 18;  // 1074 + 52 fraction bits, with room for * 10
  int nextWide();

  int shift_ = 0;
  uint64_t narrow_ = 0;
  Uint128 medium_ = 0;
  std::array<uint64_t, kLimbs> limbs_;  // least significant first; set only when used
};

inline FractionDigits::FractionDigits(double fraction) {
  const uint64_t bits = std::bit_cast<uint64_t>(fraction);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= uint64_t{1} << 52;
  if (mantissa == 0 || (bits >> 63) != 0 || biased >= 1023) return;  // 0, or not a fraction
  // fraction = mantissa * 2^(biased - 1075), a subnormal as if biased were 1
  int shift = 1075 - (biased != 0 ? biased : 1);
  const int zeros = std::countr_zero(mantissa);
  mantissa >>= zeros;
  shift -= zeros;
  shift_ = shift;
  if (shift <= kNarrowShift) narrow_ = mantissa;
  else if (shift <= kMediumShift) medium_ = mantissa;
  else {
    limbs_.fill(0);
    limbs_[0] = mantissa;
  }
}

}  // namespace talvor
