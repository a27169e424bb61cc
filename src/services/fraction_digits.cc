#include "services/fraction_digits.h"

namespace talvor {

int FractionDigits::nextWide() {
  if (shift_ <= kMediumShift) {
    medium_ *= 10;
    const int digit = static_cast<int>(medium_ >> shift_);
    medium_ &= (Uint128{1} << shift_) - 1;
    return digit;
  }
  Uint128 carry = 0;
  for (uint64_t& limb : limbs_) {
    const Uint128 t = static_cast<Uint128>(limb) * 10 + carry;
    limb = static_cast<uint64_t>(t);
    carry = t >> 64;
  }
  // The digit is the value of the bits from `shift_` up (at most 4 of them,
  // possibly straddling two limbs); they are cleared for the next step.
  const int limb = shift_ / 64, bit = shift_ % 64;
  Uint128 high = limbs_[limb];
  if (limb + 1 < kLimbs) high |= static_cast<Uint128>(limbs_[limb + 1]) << 64;
  const int digit = static_cast<int>(high >> bit);
  limbs_[limb] &= bit == 0 ? 0 : (uint64_t{1} << bit) - 1;
  if (limb + 1 < kLimbs) limbs_[limb + 1] = 0;
  return digit;
}

}  // namespace talvor
