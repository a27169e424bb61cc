// The version that talvor-import, talvor-demo and talvor-inspect print, and the
// --help / --version handling the two tools share.
#pragma once

#include <cstdio>
#include <string_view>

namespace talvor {

inline constexpr const char* kTalvorVersion = "1.0";

// When an argument is --help (or -h) or --version: prints the help text, or the
// program's name and version, on stdout and returns true (the program then
// ends with exit status 0).
inline bool printHelpOrVersion(int argc, char** argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(help, stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program, kTalvorVersion);
      return true;
    }
  }
  return false;
}

}  // namespace talvor
