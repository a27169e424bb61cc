/*
 * Runs a command through popen and collects everything it writes to standard output; if popen
 * fails, the result is empty.
 */
#include "support/shell_command.h"

#include <cstdio>

namespace talvor {

std::string commandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace talvor
