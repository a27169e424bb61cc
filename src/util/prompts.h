// The library's status line, prompts and small dialogs: STATDSP, YN, OK,
// GETDEV, CHKPRINT, BELL, HELLO, COMPLETE, DECBOXBUTTON, MSGPWORD, and the
// console-output box WQOUT that BELL goes through.
//
// Procedures whose behaviour depends on how many arguments were given take
// them as a list (a NIL in the list counts as given).
#pragma once

#include "services/value.h"

namespace talvor {

// STATDSP(text, wait, bell, row)
void STATDSP(const ValueArray& args);
// YN(question, row, rightOnly, setHelp): always 1.
Value YN(const ValueArray& args = {});
// OK(prompt, setHelp): always 1.
Value OK(const ValueArray& args = {});
// GETDEV(top, left, offerText): always 1.
Value GETDEV(const ValueArray& args);
Value CHKPRINT();
void BELL(const Value& count);
void HELLO(const Value& text = {});
void COMPLETE(const Value& done, const Value& total, const Value& row = {}, const Value& prefix = {});
// The button menu: 1 to 6 for the button chosen, 0 for CANCEL or closing.
Value DECBOXBUTTON(const Value& choices, const Value& width = {}, const Value& title = {});
// The password dialog; `value` takes the text typed when confirmed with Ok.
Value MSGPWORD(const Value& title, const Value& prompt, Value& value, const Value& bitmap = {});
// A warning box showing a line break followed by the values.
void WQOUT(const ValueArray& values);

}  // namespace talvor
