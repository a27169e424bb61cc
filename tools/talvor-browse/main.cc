// talvor-browse ALIAS | FILE.dbf [INDEX.ntx ...]: browses a table of the
// quoting application's data set full screen, shared with other users (see
// --help). Run in the data folder.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/version.h"
#include "browse_keys.h"
#include "browse_session.h"
#include "gui/terminal_backend.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "services/error.h"
#include "services/runtime.h"
#include "table_source.h"
#include "util/library_functions.h"
#include "util/report_paging.h"

namespace {

using namespace talvor;

constexpr const char* kUsage =
    "usage: talvor-browse ALIAS\n"
    "       talvor-browse FILE.dbf [INDEX.ntx ...]\n"
    "       talvor-browse --help | --version\n";

constexpr const char* kAbout =
    "\n"
    "Shows a table of the quoting application's data set full screen, to look\n"
    "through, seek, edit, add, delete and print records. Run it in the data\n"
    "folder. ALIAS is a table of the index-definition table (indexdef), opened\n"
    "with the index files it lists; FILE.dbf is opened with the index files named\n"
    "after it. The table is opened shared: other users (the quoting application,\n"
    "another talvor-browse) may have it open too. A record is locked while it is\n"
    "edited, and every open index is kept up to date.\n"
    "\n"
    "Keys:\n";

constexpr const char* kExitStatus =
    "\n"
    "Exit status: 0 after Esc; 1 the table or an index cannot be opened or is\n"
    "damaged; 2 usage error, or no terminal to show the browse on.\n";

std::string helpText() {
  std::string help = std::string(kUsage) + kAbout;
  for (const auto& line : browse_tool::keyLines()) help += "  " + line + "\n";
  return help + kExitStatus;
}

int usage(const std::string& problem) {
  std::fprintf(stderr, "talvor-browse: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// What ended the program, told once the terminal is back.
struct Failure {
  std::string message;
};

// A refusal to share (another program holds the table exclusively) and a
// failed append let the operation fail with NETERR set, for the library's
// retries; a zero divisor gives 0; anything else (a damaged file, above all)
// ends the program with its message.
ErrorAnswer handleError(RuntimeError& error) {
  if (error.genCode == gen::ZeroDivisor && error.canSubstitute) return {Answer::Substitute, Value::integer(0)};
  const bool refused = error.genCode == gen::Open && (error.osCode == 32 || error.osCode == 5);
  if (error.canDefault && (refused || error.genCode == gen::AppendLock)) return {Answer::Default, {}};
  std::string message = error.messageLine();
  if (!error.detail.empty()) message += " (" + error.detail + ")";
  throw Failure{message};
}

void applySettings() {
  Settings& s = rt().settings;
  s.exclusive = false;
  s.deleted = true;
  s.confirm = true;  // a full cell is left with Enter, not by typing past its end
  s.dateFormat = "dd/mm/yy";
  rt().errorHandler = handleError;
  registerLibraryFunctions();
  declareReportSettings();
  rt().setPublic("_COMPANY", Value::text("Talvor"));
}

// Closes the tables and gives the terminal back.
void finish() {
  try {
    DBCLOSEALL();
  } catch (const Failure&) {
  }
  rt().reset();
}

int browse(const browse_tool::TableSource& source) {
  // The browse is the console drawn on the terminal: without one (started
  // from a file manager, or with its input or output redirected) there is
  // nothing to show it on and no key to read, whatever TALVOR_UI says.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "talvor-browse: needs a terminal: run it in a terminal window of at least 80 x 25\n");
    return 2;
  }
  useUiBackend(std::make_unique<TerminalBackend>());
  applySettings();
  std::string problem;
  if (!browse_tool::openSource(source, problem)) {
    finish();
    std::fprintf(stderr, "talvor-browse: %s\n", problem.c_str());
    return 1;
  }
  browse_tool::BrowseSession(browse_tool::sourceTitle(source)).run();
  finish();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (printHelpOrVersion(argc, argv, "talvor-browse", helpText().c_str())) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("no table given");
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-') return usage("unknown option '" + a + "'");
  const browse_tool::TableSource source = browse_tool::sourceFromArguments(args);
  if (!source.alias.empty() && args.size() > 1) return usage("index files go with a table file (FILE.dbf)");
  try {
    return browse(source);
  } catch (const Failure& failure) {
    finish();
    std::fprintf(stderr, "talvor-browse: %s\n", failure.message.c_str());
    return 1;
  } catch (const ProgramExit& exit) {
    finish();
    return exit.code;
  }
}
