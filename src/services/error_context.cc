/*
 * Keeps the describers of open scopes on a stack held as a runtime component. Each scope pushes on
 * construction and pops on destruction; describers run only when the lines are asked for.
 */
#include "services/error_context.h"

#include "services/runtime.h"

namespace talvor {

namespace {

struct ContextStack {
  std::vector<ContextDescriber> scopes;
};

ContextStack& stack() { return rt().component<ContextStack>(); }

}  // namespace

ErrorContextScope::ErrorContextScope(ContextDescriber describe) { stack().scopes.push_back(std::move(describe)); }

ErrorContextScope::~ErrorContextScope() {
  ContextStack& s = stack();
  if (!s.scopes.empty()) s.scopes.pop_back();
}

std::vector<std::string> errorContextLines() {
  std::vector<std::string> lines;
  for (const auto& describe : stack().scopes) {
    // An empty describer, or one that returns empty text, adds no line.
    std::string text = describe ? describe() : std::string();
    if (!text.empty()) lines.push_back(std::move(text));
  }
  return lines;
}

}  // namespace talvor
