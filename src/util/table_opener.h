// The table opener: programs of the family name a table by its alias, and the
// index-definition table `indexdef` (opened under the alias INDEXDEF with its
// index on the upper-case alias) says in which file and folder it lives and which
// index files belong to it, in which order. Rows of one table are consecutive;
// the first supplies DB_NAME, PATH and the flags UNIQUE, MULTI, MULTI1 and FLOPPY,
// each row one IN_NAME (with its key IN_STR), at most seven are used.
//
// Library settings read as public variables: _SECURITY (logical), _USER (text),
// _SERVERONLY (logical), _NETWORK (text, a folder prefix). PATH and _NETWORK are
// folder prefixes written to go directly in front of a file name (empty, or
// ending in a backslash); the file layer maps backslashes and finds names
// without regard to case.
//
// Failures of OPNALIAS and OPNALIASOLD are shown in the warning box (MSGALERT)
// and give false; the other procedures show nothing of their own (OPNIDX's
// self-closing notice aside).
#pragma once

#include "services/value.h"

namespace talvor {

// Opens the table defined for `alias` (upper-cased, spaces removed: "ITEMS 2"
// opens the table of ITEMS under the alias ITEMS2), shared or exclusive, with its
// index files unless `useIndexes` is false, in PATH (+ subdirectory), the user's
// folder (UNIQUE with _SECURITY) or _NETWORK (MULTI, or MULTI1 in server-only
// mode). An alias already open is selected (exclusive false: first order, top
// record) or closed and reopened exclusively on its former record. Leaves the
// table selected on success, the caller's area on failure. Logical.
Value OPNALIAS(const Value& alias, const Value& exclusive, const Value& useIndexes = {},
               const Value& subdirectory = {});
// The earlier form: the whole upper-cased alias is the key, no server-only
// rule, an already open alias also loses its filter, and "INDEXDEF " opens the
// index-definition table itself exclusively.
Value OPNALIASOLD(const Value& alias, const Value& exclusive, const Value& useIndexes = {},
                  const Value& subdirectory = {});
// OPNDBF(file, exclusive, i1, i2, i3, i4, i5, alias, i6, i7), as many arguments
// as given: selects the alias when it is open already; else opens the file in a
// free area, 11 attempts one second apart, and with three or more arguments
// attaches the index files that the argument count names. Logical.
Value OPNDBF(const ValueArray& args);
// With the index-definition table current on the table's first row: fills the
// seven index slots with folder + IN_NAME for the consecutive rows of `key`;
// false (after a self-closing notice) when an index file is missing.
Value OPNIDX(const Value& key, const Value& folder);
// The text without blanks; `length` becomes the length of the text before its
// first blank (the second blank when it starts with one), or 8 when there is none.
Value STRIPSPACE(const Value& text, int& length);
Value STRIPSPACE(const Value& text);
// Closes every table, opens the notes table "tvnote" and calls the host
// program's UPDALARM.
void CLOSDATA();
// Closes the table open under `alias`, if any; that (now empty) area is current.
void CLOSEDATAFILE(const Value& alias);
// Copies the table of `alias` with its memo and index files from the current
// folder into the folder its PATH names, building index files that are not
// there. False when the alias is open, the index-definition table cannot be
// opened or PATH is the current folder; true otherwise (also when the alias is
// not defined).
Value MAKETEMP(const Value& alias);
// Opens a table in the current area, `attempts` times with a 1-second pause (0 =
// without end). Logical.
Value NETUSE(const Value& file, const Value& exclusive, const Value& attempts);

}  // namespace talvor
