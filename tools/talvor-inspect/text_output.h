// How talvor-inspect shows stored bytes in its text output.
#pragma once

#include <string>

namespace talvor {

// Control bytes as \xNN and a backslash as \\, so that one value stays on one
// line and reads back unambiguously; other bytes as they are.
std::string escapedText(const std::string& text);

}  // namespace talvor
