// CHKSTRU1X: adds a field to a table that lacks it by rebuilding the table
// through the scratch table "zztemp" and copying zztemp's data and memo files
// over the table's.
//
// The copies never lose the table: zztemp is deleted only after both copies
// are whole; a copy that fails raises its error and leaves zztemp in place, and
// the next CHKSTRU1X of that table finishes the copies (a data file that is a
// cut-short copy of zztemp's is recognised as an unfinished upgrade). A failure
// while zztemp is built leaves the table untouched.
#pragma once

#include "services/value.h"

namespace talvor {

// Adds the field (name compared exactly with the table's upper-case names;
// type letter, width, decimals) at the end of `table` + ".DBF" when the file
// exists, opens exclusively and lacks the field. The undeleted records are kept
// with the new field blank; deleted records are dropped; index files are not
// rebuilt. Closes every table (the caller's too) in any case.
void CHKSTRU1X(const Value& table, const Value& name, const Value& type, const Value& width,
               const Value& decimals);

}  // namespace talvor
