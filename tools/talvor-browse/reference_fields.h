// Fields that name a reference table of the data set: a unit of measure
// (table uom, key UNIT), an item type (itype, CODE) or a crane location
// (craneloc, LOC). A value typed into such a field is validated against its
// table with LOOKUP1: found, it is taken at once; otherwise the table is
// browsed to pick one.
#pragma once

#include <optional>
#include <string>

namespace talvor::browse_tool {

struct Reference {
  std::string alias;     // opened through the index-definition table
  std::string keyField;  // the first column of the lookup browse
  std::string heading;
};

// The reference a field names, judged by its name: UOM or a name ending in
// _UOM (BASE_UOM, FIN_UOM), ITYPE or ITEM_TYPE, CRANELOC or CRANE_LOC. None
// when the browsed table is that reference table itself.
std::optional<Reference> referenceFor(const std::string& fieldName, const std::string& browsedAlias);

// Validates the current record's field `position` with LOOKUP1 against the
// reference (the value may be replaced by the one picked). True: the entry's
// valid condition always lets the value through, as LOOKUP does.
bool validateReference(const Reference& reference, int position);

}  // namespace talvor::browse_tool
