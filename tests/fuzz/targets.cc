/*
 * Lists each fuzz target with its name. findFuzzTarget looks up a name exactly, case included, and
 * returns null when none matches; the list is built once, so returned pointers stay valid.
 */
#include "fuzz/targets.h"

#include <cstring>

namespace talvor::fuzz {

const std::vector<FuzzTarget>& fuzzTargets() {
  static const std::vector<FuzzTarget> targets = {
      {"dbf", fuzzDbfTable},        {"dbt", fuzzDbtMemo},      {"ntx", fuzzNtxOrder},
      {"delim", fuzzDelimitedImport}, {"raw", fuzzRawReader}, {"expr", fuzzExpression},
      {"conv", fuzzConversions},
  };
  return targets;
}

const FuzzTarget* findFuzzTarget(const char* name) {
  for (const FuzzTarget& t : fuzzTargets())
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

}  // namespace talvor::fuzz
