// Entry fields (the run-time's GET system). An entry field is a value: an array
// {get/set block, row, column, picture, valid block or NIL, masked}. The block
// called without an argument gives the value, with one it stores it.
//
// Editing is by the value's kind and width: text keeps its length (the picture
// "@!" or "!" upper-cases what is typed), numbers keep their width and decimals,
// dates take the date format's digits, logicals take T/F (Y/N with the picture
// "Y"). A picture with an unknown function letter, or a valid condition that
// does not compile, raises "Syntax error" naming it.
#pragma once

#include <string>

#include "services/value.h"

namespace talvor {

// A new entry field; the picture is checked here.
Value GETNEW(const Value& row, const Value& col, const Value& block, const Value& picture = {},
             const Value& valid = {}, const Value& masked = {});
// A valid condition compiled from its text into a block; NIL (after the
// error) when it does not compile.
Value validBlock(const std::string& conditionText);
// A get/set block over one element of an array.
Value elementBlock(const Value& array, std::size_t index);

// Runs the entry of every field of the list in turn: the editing keys edit,
// Enter, Tab and Down go to the next field (after the last one the read ends),
// Up and Shift+Tab to the one before, PgDn, PgUp and Ctrl+W end the read, Esc
// ends it without storing the field in hand; Ins toggles insert mode. A field
// whose valid condition is false is not left (but for Esc). Result: true when
// a value was stored.
Value READMODAL(const Value& getList);
// Ends the read in progress at its next key; returns the setting before.
Value READKILL(const Value& kill = {});
// Shows (1) or hides (0) the caret; returns its state before (1 or 0).
Value WSETCURSOR(const Value& shown = {});

// The public variable GETLIST (an array, created empty on first use), and
// adding a field to it, which shows the field's value at its place.
Value getList();
void addToGetList(const Value& field);

}  // namespace talvor
