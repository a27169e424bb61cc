// The keys of talvor-browse: one table for --help and for the F1 screen.
#pragma once

#include <string>
#include <vector>

namespace talvor::browse_tool {

struct KeyHelp {
  const char* keys;
  const char* action;
};

const std::vector<KeyHelp>& browseKeys();
// The table as text lines, keys left-aligned in a column.
std::vector<std::string> keyLines();
// Shows the keys in a box over the browse until a key is pressed.
void showKeysOnScreen();

}  // namespace talvor::browse_tool
