// talvor-import: refreshes the quoting application's tables in the current
// directory from the SAP exports found there (see --help).
#include "app/import_program.h"

int main(int argc, char** argv) { return talvor::runImportProgram(argc, argv); }
