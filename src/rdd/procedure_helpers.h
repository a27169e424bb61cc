// The small helpers that procedures written against the command functions share:
// reading arguments, the current area number, opening a table in a free area and
// fields named at run time.
#pragma once

#include <functional>
#include <string>

#include "services/value.h"

namespace talvor {

// Argument i (from 0) of a procedure that takes its arguments as a list; NIL
// when it was not passed.
inline const Value& argumentAt(const ValueArray& args, std::size_t i) {
  static const Value nil;
  return i < args.size() ? args[i] : nil;
}
// True only for a logical true.
inline bool isTrue(const Value& v) { return v.isLogical() && v.asLogical(); }
// The value of a number, else the fallback.
inline double numberOr(const Value& v, double fallback) { return v.isNumber() ? v.asDouble() : fallback; }
// The text, else the fallback.
inline std::string textOr(const Value& v, std::string fallback = {}) {
  return v.isText() ? v.asText() : std::move(fallback);
}

// SELECT(): the current area number.
int currentAreaNumber();
// Selects area n (DBSELECTAREA with a number).
void selectArea(int n);
// The area number the alias is bound to; 0 when no table is open under it.
int openAreaOf(const std::string& alias);
// Selects the lowest free area and opens the table there (DBUSEAREA with no new
// area, the default driver, not read-only); `shared` NIL follows the exclusive
// setting, `alias` NIL derives the alias from the file name. True when it opened.
bool useInFreeArea(const Value& file, const Value& alias = {}, const Value& shared = {});
// The current record's value of the field with this name in the current area;
// NIL when the table has no such field.
Value fieldNamed(const std::string& name);
// Stores a value into the named field of the current area; false (storing
// nothing) when the table has no such field.
bool putFieldNamed(const std::string& name, const Value& value);
// Scans the current area from the top for the first record that `matches`
// (__DBLOCATE); true when one was found (FOUND() tells the same).
bool locateFirst(const std::function<bool()>& matches);

// The text of a public variable; empty when it is not declared or holds no text.
std::string publicText(const std::string& name);

}  // namespace talvor
