// talvor-import as a program, from its arguments to its exit code: --help and
// --version, the settings it reads from the environment, the folder's run lock,
// the error handler, IMPMAIN, the closing of every table still open when the
// run ends, and the summary printed when the run is done. Exit codes:
//   0  the run is done (warnings or not, unless TALVOR_WARNINGS=fail)
//   1  an error ended the run (Error.log written when it could be), or another
//      import holds the folder (nothing is touched then)
//   2  a usage error: an argument other than --help, -h or --version; nothing
//      is touched
//   3  the run is done with warnings and TALVOR_WARNINGS=fail
#pragma once

namespace talvor {

int runImportProgram(int argc, char** argv);

// The text --help prints.
const char* importHelpText();

}  // namespace talvor
