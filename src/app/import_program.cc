#include "app/import_program.h"

#include <cstdio>
#include <exception>

#include "app/error_handler.h"
#include "app/impmain.h"
#include "app/run_lock.h"
#include "rdd/db_commands.h"
#include "services/error.h"
#include "services/runtime.h"

namespace talvor {

namespace {

// After the run has ended on an error, the tables still open are closed to keep
// what can be kept. The error that ended the run has been reported; a failure of
// this closing (often the same full disk) is not reported again and cannot
// change how the run ends.
void closeTablesAfterTheEnd() {
  rt().errorHandler = [](RuntimeError&) { return ErrorAnswer{Answer::Default, {}}; };
  DBCLOSEALL();
}

}  // namespace

int runImportProgram(const Value& argument) {
  RunLock lock;
  switch (lock.acquire()) {
    case RunLock::Outcome::Held: break;
    case RunLock::Outcome::Busy:
      std::fprintf(stderr, "talvor-import: another import is running in this folder; nothing was changed\n");
      return 1;
    case RunLock::Outcome::Failed:
      std::fprintf(stderr, "talvor-import: the folder cannot be locked for the import (%s); nothing was changed\n",
                   lock.reason().c_str());
      return 1;
  }
  ERRORSYS();
  int code = 0;
  try {
    IMPMAIN(argument);
    DBCLOSEALL();  // a failure here is an error of the run like any other
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvor-import: %s\n", e.what());
    code = 1;
  }
  closeTablesAfterTheEnd();
  rt().reset();
  return code;
}

}  // namespace talvor
