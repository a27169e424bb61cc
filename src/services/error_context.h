// What the program is working on when an error is raised, for the detail lines
// of the error's report ("talvor_metal_ph.csv, line 12").
//
// Code that works through a file opens a scope with a describer; the describer
// is only called when an error is reported, so keeping it current costs no more
// than updating the variables it reads. Scopes nest; the innermost comes last.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace talvor {

using ContextDescriber = std::function<std::string()>;

class ErrorContextScope {
 public:
  explicit ErrorContextScope(ContextDescriber describe);
  ~ErrorContextScope();
  ErrorContextScope(const ErrorContextScope&) = delete;
  ErrorContextScope& operator=(const ErrorContextScope&) = delete;
};

// The descriptions of the open scopes, outermost first; empty ones are left out.
std::vector<std::string> errorContextLines();

}  // namespace talvor
