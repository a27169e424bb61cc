// Several writer processes released at the same moment, as users of a shared
// table would be. Each writer runs in a forked process whose exit code is the
// writer's result (0 = everything went through); any run-time error ends the
// process at once with 10 + the error's generic code (modulo 50).
#pragma once

#include <functional>
#include <vector>

namespace talvor {

// The exit code of each writer, in order (-1 when one did not end normally).
std::vector<int> runWritersTogether(const std::vector<std::function<int()>>& writers);

// Appends a record to the current table with the writer's letter in field 1 and
// its sequence number in field 2; false when the append failed (NETERR).
bool appendMarked(char writer, int seq);

}  // namespace talvor
