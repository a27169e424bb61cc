// The utility library's small value routines: price rounding, the library's
// character scrambling for short texts, capping a number to what a numeric field
// holds, console colour texts and the constant functions.
#pragma once

#include "services/value.h"

namespace talvor {

// The shift of ENCRYPTX/DECRYPTX. 7 keeps every printable character (32-255)
// safe from the trims at both ends: only the control codes 2, 3, 6 and 25
// scramble to a tab, line feed, carriage return or blank.
inline constexpr int kScrambleShift = 7;

// Rounds to a multiple of 0.05 after rounding to two decimals; the hundredths
// digit is read from STR(n, 10, 2), so the routine is meant for non-negative
// amounts below ten million.
Value ROUND5(const Value& n);
// Rounds to a multiple of 0.10 by the hundredths digit of STR(n, 10, 2), applied
// to n itself (12.346 gives 12.396).
Value ROUND10(const Value& n);
// ROUND(n, 0).
Value ROUNDUP(const Value& n);
// The text trimmed at both ends, reversed, every code shifted up by the shift
// (modulo 256), padded with blanks to the original length.
Value ENCRYPTX(const Value& text);
// The inverse of ENCRYPTX for texts without leading white space.
Value DECRYPTX(const Value& text);
// n, or the number of nines that the named numeric field's whole part holds when
// n is greater.
Value NMAX(const Value& n, const Value& field);
// Sets the console colours from five comma-separated parts of `colours`: mode
// "B" makes the second part "X", mode "R" swaps the first two.
void MAKECOLOR(const Value& colours, const Value& mode);
// True when the public _MONO is not true and the console shows colours.
Value CHKCOLOR();
Value TRUE();
Value FALSE();

}  // namespace talvor
