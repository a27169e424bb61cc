// talvor-import: refreshes the quoting application's tables in the current
// directory from the SAP exports found there. Arguments are ignored.
#include "app/import_program.h"
#include "services/value.h"

int main(int argc, char** argv) {
  using namespace talvor;
  return runImportProgram(argc > 1 ? Value::text(argv[1]) : Value());
}
