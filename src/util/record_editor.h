// The library's entry and screen-layout routines: READIT, EDITREC, CNTRGET,
// PAINTSCR, BLANK and FILL_OUT.
//
// READIT without an entry field reads the fields placed in GETLIST since it was
// last emptied (EDITREC's and CNTRGET's), and empties it, so that the user can
// type what the prompts ask for; with no field placed it returns at once.
#pragma once

#include "services/value.h"

namespace talvor {

// READIT(lock, field): false when the lock failed or the last key was Esc.
Value READIT(const Value& lock = {}, const Value& field = {});
// EDITREC(top, left, bottom, right, record, count): true when the values were written.
Value EDITREC(const Value& top, const Value& left, const Value& bottom, const Value& right,
              const Value& record, const Value& count = {});
// CNTRGET(prompt, value, row, picture, valid): the value as the entry left it.
Value CNTRGET(const ValueArray& args);
// PAINTSCR(title, clearMiddle, bottom, rightText, showFooter)
void PAINTSCR(const ValueArray& args);
Value BLANK(const Value& value);
Value FILL_OUT(const Value& text, const Value& width = {});

}  // namespace talvor
