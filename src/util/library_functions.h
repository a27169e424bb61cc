// Makes the utility library's procedures callable by name from expressions (key
// expressions, stored conditions, printer sequences).
#pragma once

namespace talvor {

// Registers every procedure of the library with the expression evaluator; may be
// called more than once.
void registerLibraryFunctions();

}  // namespace talvor
