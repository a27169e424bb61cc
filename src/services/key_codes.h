// The console's key codes: typed characters are their byte codes; the keys
// below have the codes the utility library tests for.
#pragma once

namespace talvor::key {

inline constexpr int Home = 1;
inline constexpr int CtrlRight = 2;
inline constexpr int PgDn = 3;
inline constexpr int Right = 4;
inline constexpr int Up = 5;
inline constexpr int End = 6;
inline constexpr int Del = 7;
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int Enter = 13;
inline constexpr int PgUp = 18;
inline constexpr int Left = 19;
inline constexpr int Ins = 22;
inline constexpr int CtrlEnd = 23;
inline constexpr int Down = 24;
inline constexpr int CtrlLeft = 26;
inline constexpr int Esc = 27;
inline constexpr int F1 = 28;
inline constexpr int CtrlHome = 29;
inline constexpr int CtrlPgDn = 30;
inline constexpr int CtrlPgUp = 31;
inline constexpr int ShiftTab = 271;
// F2 to F10 count down from -1.
inline constexpr int F2 = -1;
inline constexpr int F3 = -2;
inline constexpr int F4 = -3;
inline constexpr int F5 = -4;
inline constexpr int F6 = -5;
inline constexpr int F7 = -6;
inline constexpr int F8 = -7;
inline constexpr int F9 = -8;
inline constexpr int F10 = -9;

// A letter (A-Z, a-z), a digit or a minus sign: the keys that start typing
// into a browse's cell.
inline constexpr bool isLetterDigitOrMinus(int k) {
  return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || (k >= '0' && k <= '9') || k == '-';
}

}  // namespace talvor::key
