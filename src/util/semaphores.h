// Semaphore records and working copies.
//
// Semaphores are named settings in the shared table `semaphor` (opened through
// OPNALIAS, so it is defined in indexdef, with an index on CODE): GETSEM reads a
// code's SETTING, SETSEM replaces it under the row's record lock and returns the
// value it replaced, so a caller that sets a code to true and gets false back
// knows it was first.
//
// Working copies: IMPDATA copies the source records matching a key into the
// emptied working table, noting each master record's number in the working
// field RECNO; EXPDATA writes the working table back: rows with RECNO 0 are
// appended to the master, deleted rows delete their master record, the others
// overwrite it field by field. Fields are matched by name.
#pragma once

#include "services/value.h"

namespace talvor {

// The SETTING of the row whose trimmed CODE equals `code` exactly; false when
// there is none or the table cannot be opened. Opens and closes `semaphor`.
Value GETSEM(const Value& code);
// Sets the row's SETTING to `value` under its record lock (RECLOCK(2)) and
// returns the previous setting; false when nothing was set.
Value SETSEM(const Value& code, const Value& value);
// Opens `working` exclusively and empties it, then copies every record of
// `source` (opened shared unless `sourceOpen`) from the seek of `key` in `order`
// while the order's key begins with `key`. False only when a table cannot be
// opened. The working table stays open; the source is closed if it was opened here.
Value IMPDATA(const Value& source, const Value& working, const Value& order, const Value& key,
              const Value& sourceOpen = {});
// Writes the working table back into `master` (both opened shared unless
// `openTables` is false), visiting deleted rows too; leaves SET DELETED on, both
// tables open and the last master record written still locked. False only when
// a table cannot be opened.
Value EXPDATA(const Value& working, const Value& master, const Value& openTables = {});

}  // namespace talvor
