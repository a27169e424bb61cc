/*
 * Runs talvor-import from its arguments to its exit code. The arguments are checked first, then
 * the environment settings, then the folder lock; only with the lock held does runImport install
 * the error handler, run IMPMAIN and close the tables. The Error.log time taken before the run
 * lets printSummary tell a log left from an earlier run from one this run wrote. A ProgramExit
 * thrown in the run becomes the exit code, and the run-time is reset only after the summary and
 * the warning count are read.
 */
#include "app/import_program.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>

#include "app/error_handler.h"
#include "app/impmain.h"
#include "app/import_report.h"
#include "app/run_lock.h"
#include "app/version.h"
#include "rdd/db_commands.h"
#include "services/error.h"
#include "services/runtime.h"

namespace talvor {

namespace {

constexpr const char* kProgram = "talvor-import";

constexpr const char* kHelp =
    "usage: talvor-import [--help | --version]\n"
    "\n"
    "Refreshes the Talvor quoting application's tables in the current folder from\n"
    "the SAP exports found there: loads every export into its table, packs and\n"
    "indexes the tables, derives the material master and encrypts the customer\n"
    "discount tables. Run it without arguments in the folder that holds the tables.\n"
    "\n"
    "Exports read (each fills one table; a missing .txt export leaves its table empty):\n"
    "  talvor_zalf.csv -> zalf          talvor_metal_ph.csv -> metprice (line 1 dropped)\n"
    "  metdisc.txt -> metdisc           mat.txt -> mat\n"
    "  pricesku.txt -> pricesku         finph.txt -> finph\n"
    "  findisc.txt -> findisc           skudisc.txt -> skudisc\n"
    "  finsku.txt -> finsku             talvor_metal_kit.csv -> metkit\n"
    "  talvor_zuom_disc.csv -> uomdisc\n"
    "The first line of every .txt export is skipped; every line of a .csv export\n"
    "but metprice's becomes a record. The import also writes material (derived),\n"
    "the indexes pricesku, finph, metkit and metprice (.ntx), and leaves the\n"
    "staging tables data1 and Data2 behind.\n"
    "\n"
    "Environment:\n"
    "  TALVOR_UI=terminal|none|desktop  terminal: progress and summary on stderr;\n"
    "                                   none: only the warnings; desktop: windows\n"
    "                                   (the default when a display is there and\n"
    "                                   standard input is no terminal)\n"
    "  TALVOR_ON_ERROR=ask|quit|default|retry\n"
    "                                   how an error is answered (default: ask on a\n"
    "                                   terminal, else quit); each default or retry\n"
    "                                   answer is told on stderr; retry tries 5 times\n"
    "                                   more after waits of 0.1 to 1.6 s, then quits\n"
    "  TALVOR_WARNINGS=fail             exit status 3 when the run printed warnings\n"
    "  TEMP, TMPDIR                     folder for index-build scratch files\n"
    "\n"
    "Exit status: 0 done; 1 ended by an error (see Error.log) or another import\n"
    "is running in the folder; 2 usage error; 3 done with warnings under\n"
    "TALVOR_WARNINGS=fail.\n";

int usageError(const std::string& argument) {
  std::fprintf(stderr, "%s: unknown argument '%s' (it takes none)\n", kProgram, argument.c_str());
  std::fprintf(stderr, "usage: talvor-import [--help | --version]\n");
  return 2;
}

// A variable set to a value the program does not know is reported once.
bool checkSetting(const char* name, std::initializer_list<std::string_view> known, const char* fallback) {
  // An unset or empty variable counts as known; for an unknown value the fallback is only named in
  // the message, and the result is false.
  const char* value = std::getenv(name);
  if (!value || !*value) return true;
  for (std::string_view k : known)
    if (k == value) return true;
  std::string list;
  for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
  std::fprintf(stderr, "%s: %s=%s is not known (known: %s); using %s\n", kProgram, name, value, list.c_str(),
               fallback);
  return false;
}

bool uiIsNone() {
  const char* ui = std::getenv("TALVOR_UI");
  return ui && std::string_view(ui) == "none";
}

bool warningsFail() {
  const char* w = std::getenv("TALVOR_WARNINGS");
  return w && std::string_view(w) == "fail";
}

// The modification time of Error.log, or -1 when there is none.
long long errorLogTime() {
  struct stat st {};
  if (stat("Error.log", &st) != 0) return -1;
  // Seconds and nanoseconds are folded into one count, so two writes within the same second still
  // compare unequal.
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

std::string localTime(long long nanoseconds) {
  // Back to whole seconds for the local time shown.
  const std::time_t t = static_cast<std::time_t>(nanoseconds / 1000000000LL);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void printSummary(double seconds, long long earlierLog) {
  ImportReport& report = importReport();
  const long long logNow = errorLogTime();
  // A run that ends on an error never gets here, so an unchanged time means this run wrote no log,
  // and a new or changed one means an error the run got past wrote it.
  if (earlierLog >= 0 && logNow == earlierLog)
    report.notes.push_back("Error.log in this folder is left from an earlier run (written " + localTime(earlierLog) +
                           "); this run had no error");
  else if (logNow >= 0 && logNow != earlierLog)
    report.notes.push_back("Error.log holds the last error this run answered Default");
  const bool none = uiIsNone();
  // Under TALVOR_UI=none only the warning lines print and the closing count line is left out.
  for (const auto& line : none ? report.warningLines() : report.summaryLines())
    std::fprintf(stderr, "%s\n", line.c_str());
  if (none) return;
  const int64_t warnings = report.warningCount();
  std::fprintf(stderr, "Import finished in %.2f s; %s.\n", seconds,
               warnings == 0 ? "no warnings"
                             : (std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings")).c_str());
}

// After the run has ended on an error, the tables still open are closed to keep
// what can be kept. The error that ended the run has been reported; a failure of
// this closing (often the same full disk) is not reported again and cannot
// change how the run ends.
void closeTablesAfterTheEnd() {
  // Every error while closing is answered Default without a report, so the closing can neither ask
  // nor end the run.
  rt().errorHandler = [](RuntimeError&) { return ErrorAnswer{Answer::Default, {}}; };
  DBCLOSEALL();
}

// The run itself: 0 when it reached its end, else the exit code. Nothing is left
// for the run-time's destructors: tables are closed here, so closing can never
// throw at exit.
int runImport() {
  // Installed before IMPMAIN so every error of the run goes through the handler.
  ERRORSYS();
  int code = 0;
  try {
    IMPMAIN();
    DBCLOSEALL();  // a failure here is an error of the run like any other
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    code = 1;
  }
  // Runs on every path, after success too, when the tables are already closed.
  closeTablesAfterTheEnd();
  return code;
}

}  // namespace

const char* importHelpText() { return kHelp; }

int runImportProgram(int argc, char** argv) {
  // One argument, --help, -h or --version, is accepted. With more, the first unknown argument is
  // named; when all are known, as in "--help --version", the second is named.
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::printf("talvor-import %s\n", kTalvorVersion);
      return 0;
    }
    for (int i = 1; i < argc; ++i) {
      const std::string_view a = argv[i];
      if (a != "--help" && a != "-h" && a != "--version") return usageError(argv[i]);
    }
    return usageError(argv[2]);
  }
  // An unknown value is only reported; the run goes on.
  checkSetting("TALVOR_UI", {"terminal", "none", "desktop"}, "terminal");
  checkSetting("TALVOR_ON_ERROR", {"ask", "quit", "default", "retry"}, "ask");
  checkSetting("TALVOR_WARNINGS", {"fail", "ignore"}, "ignore");

  // Nothing in the folder is touched before the lock is held; a busy folder or a lock failure
  // exits with 1.
  RunLock lock;
  switch (lock.acquire()) {
    case RunLock::Outcome::Held: break;
    case RunLock::Outcome::Busy:
      std::fprintf(stderr, "%s: another import is running in this folder; nothing was changed\n", kProgram);
      return 1;
    case RunLock::Outcome::Failed:
      std::fprintf(stderr, "%s: the folder cannot be locked for the import (%s); nothing was changed\n", kProgram,
                   lock.reason().c_str());
      return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const long long earlierLog = errorLogTime();
  int code = runImport();
  if (code == 0) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printSummary(seconds, earlierLog);
    // Exit 3 only replaces 0; a run that ended on an error keeps its own code.
    if (warningsFail() && importReport().warningCount() > 0) code = 3;
  }
  rt().reset();
  return code;
}

}  // namespace talvor
