/*
 * Escapes control bytes as \xNN and doubles backslashes, so output lines stay unambiguous.
 */
#include "text_output.h"

#include <cstdio>

namespace talvor {

std::string escapedText(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      // A backslash is doubled so "\x" text can't mimic an escape.
      if (c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace talvor
