#include "reference_fields.h"

#include "rdd/db_commands.h"
#include "services/text.h"
#include "util/lookup.h"

namespace talvor::browse_tool {

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The lookup window: right of the middle, clear of the status rows.
constexpr int kTop = 6, kLeft = 30, kBottom = 18, kRight = 76;

}  // namespace

std::optional<Reference> referenceFor(const std::string& fieldName, const std::string& browsedAlias) {
  const std::string name = upperAscii(fieldName);
  std::optional<Reference> found;
  if (name == "UOM" || endsWith(name, "_UOM"))
    found = Reference{"UOM", "UNIT", "Unit"};
  else if (name == "ITYPE" || name == "ITEM_TYPE")
    found = Reference{"ITYPE", "CODE", "Type"};
  else if (name == "CRANELOC" || name == "CRANE_LOC")
    found = Reference{"CRANELOC", "LOC", "Location"};
  if (found && upperAscii(browsedAlias) == found->alias) return std::nullopt;
  return found;
}

bool validateReference(const Reference& reference, int position) {
  const Value field = Value::integer(position);
  Value entry = FIELDGET(field);
  const std::string before = entry.isText() ? entry.asText() : std::string();
  auto text = [](const std::string& s) { return Value::text(s); };
  auto num = [](int n) { return Value::integer(n); };
  // LOOKUP's arguments 2 to 16, all given: the order "1" of the table as the
  // index-definition table lists it, the description as the second column,
  // the table opened (and closed) by the lookup, no add action, help on.
  const ValueArray args{text(reference.alias), text(reference.keyField), text(reference.heading),
                        num(kTop),             num(kLeft),                num(kBottom),
                        num(kRight),           text("1"),                 text("DESC"),
                        text("Description"),   text(""),                  text(""),
                        Value::logical(false), Value(),                   Value::logical(true)};
  LOOKUP1(entry, args);
  if (entry.isText() && entry.asText() != before) FIELDPUT(field, entry);
  return true;
}

}  // namespace talvor::browse_tool
