// The whole run of talvor-import, from its start to its exit code: the folder's
// run lock, the error handler, IMPMAIN, and the closing of every table that is
// still open when the run ends.
#pragma once

#include "services/value.h"

namespace talvor {

// Runs the import in the current directory and returns the exit code: 0 for a
// run to its end, 1 when another import holds the folder (nothing is touched
// then) or the run ended on an error. Nothing is left for the run-time's
// destructors: tables are closed here, so closing can never throw at exit.
int runImportProgram(const Value& argument = {});

}  // namespace talvor
