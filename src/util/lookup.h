// LOOKUP: validates an entry against a lookup table. An entry found in the
// table is accepted at once; otherwise a browse of the table opens (DB_BROWSE
// with LOOKUPFN as its key handler) where Enter takes the record's first field
// into the entry, Ins runs the caller's add action and Esc leaves the entry as
// it is. LOOKUPB and LOOKUP1 are the two forms entry validations call.
//
// The arguments after the entry come as a list, as given: LOOKUP's defaults
// depend on how many were given (a NIL in the list counts as given).
#pragma once

#include "gui/browse.h"
#include "services/value.h"

namespace talvor {

// LOOKUP(entry, table, first field, first heading, top, left, bottom, right,
// index, second field, second heading, third field, third heading, open, add,
// help): `args` holds the arguments from the table on. The index is an order
// number as text (made controlling) or an index file name (the only one
// attached). True on every path; the entry changes only when a record is taken
// with Enter. The table stays open after a browse and is closed again when the
// entry was found directly (unless it was open already); the caller's work
// area is selected again.
Value LOOKUP(Value& entry, const ValueArray& args);
// The lookup browse's key handler: Enter takes the record, a key from 48 to
// 122 seeks its (upper-case) character in the controlling order (without
// one it moves nothing), Ins runs the add action, Del is ignored; true when
// it handled the key.
bool LOOKUPFN(int key, const Value& scope, Browse& browse);
// LOOKUP with all sixteen arguments when the entry is not empty or the last key
// was Enter; true without a lookup otherwise.
Value LOOKUPB(Value& entry, const ValueArray& args);
// True without a lookup when the field was left with Up, Down, PgUp or PgDn;
// LOOKUP with all sixteen arguments otherwise.
Value LOOKUP1(Value& entry, const ValueArray& args);

}  // namespace talvor
