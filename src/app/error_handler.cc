/*
 * Answers run-time errors once ERRORSYS installs handleRuntimeError. A zero divisor yields 0. A
 * quiet open or append refusal is remembered, sets netErr and is answered Default. Any other error
 * is written to Error.log, told on stderr and put to the error dialog. HandlerState is a run-time
 * component that holds the busy flag and stage line (which turn an error raised during a report
 * into a stop box and exit), the optional log viewer, the unattended retry budget and the last
 * refusals, which the next reported error names and then drops.
 */
#include "app/error_handler.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "app/engine_report.h"
#include "app/error_log.h"
#include "app/import_report.h"
#include "app/retry_budget.h"
#include "gui/error_policy.h"
#include "gui/ui.h"
#include "services/error_context.h"
#include "services/keyboard.h"
#include "services/runtime.h"

extern char** environ;

namespace talvor {

namespace {

constexpr const char* kLogName = "Error.log";
constexpr const char* kProgram = "talvor-import";
// The oldest refusal is dropped first, so after four refusals the second, third and fourth are
// kept.
constexpr std::size_t kRefusalsNamed = 3;

// The handler's own line numbers, named in the stop box of a nested error.
constexpr int kLineReport = 40;
constexpr int kLineDialog = 52;

// A quiet refusal: an open or append that failed with NETERR and no message.
struct Refusal {
  int genCode = 0;
  std::string file;
  int osCode = 0;
};

struct HandlerState {
  bool busy = false;
  int line = 0;
  std::function<void(const std::string&)> viewer;
  RetryBudget retries;
  std::vector<Refusal> refusals;  // the last few since the last error that was reported
};

HandlerState& state() { return rt().component<HandlerState>(); }

// Keeps busy set for the whole report and clears it on every way out of reportAndAsk, including
// the ProgramExit throws.
class BusyScope {
 public:
  explicit BusyScope(HandlerState& s) : s_(s) { s_.busy = true; }
  ~BusyScope() { s_.busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  HandlerState& s_;
};

// Only an error that may be answered Default counts: an open failing with OS code 32 or 5, or an
// append lock failure.
bool isQuietNetworkError(const RuntimeError& e) {
  if (!e.canDefault) return false;
  if (e.genCode == gen::Open) return e.osCode == 32 || e.osCode == 5;
  return e.genCode == gen::AppendLock;
}

// The line is padded to three places, so kLineReport shows as " 40"; no report is written and the
// run ends with code 1.
[[noreturn]] void stopNested(const RuntimeError& error, int line) {
  char number[16];
  std::snprintf(number, sizeof number, "%3d", line);
  ui().stopBox(error.messageLine() + " from Errorsys, line:" + number, "Error");
  throw ProgramExit{1};
}

std::string logPath() {
  std::error_code ec;
  const auto path = std::filesystem::absolute(kLogName, ec);
  return ec ? std::string(kLogName) : path.string();
}

// The wording is chosen from the codes first; the directory test runs only for opens whose OS code
// is not 32, and any other open gets the OS error text.
std::string describeRefusal(const Refusal& r) {
  const std::string os = " (OS code " + std::to_string(r.osCode) + ")";
  if (r.genCode == gen::AppendLock) return "earlier, a record could not be appended to " + r.file + os;
  if (r.osCode == 32) return "earlier, " + r.file + " is in use by another process" + os;
  std::error_code ec;
  if (std::filesystem::is_directory(r.file, ec)) return "earlier, " + r.file + " is a directory, not a file" + os;
  return "earlier, " + r.file + " could not be opened for reading and writing: " + osErrorText(r.osCode);
}

// What the report adds to the message line: the raiser's own detail, what the
// program was working on, and the quiet refusals that may have led here.
std::vector<std::string> detailLines(const RuntimeError& error, HandlerState& s) {
  std::vector<std::string> lines;
  if (!error.detail.empty()) lines.push_back(error.detail);
  for (auto& context : errorContextLines()) lines.push_back(std::move(context));
  for (const Refusal& r : s.refusals) lines.push_back(describeRefusal(r));
  // Each refusal is named in at most one report.
  s.refusals.clear();
  return lines;
}

// One line on stderr for an error and what became of it, each detail on a line
// of its own.
void tell(const RuntimeError& error, const std::string& outcome, const std::vector<std::string>& details) {
  std::fprintf(stderr, "%s: %s -- %s\n", kProgram, error.messageLine().c_str(), outcome.c_str());
  for (const auto& d : details) std::fprintf(stderr, "%s:   %s\n", kProgram, d.c_str());
  std::fflush(stderr);
}

std::string endOfRun(bool logWritten, const std::string& logProblem) {
  if (logWritten) return "the run ends (exit 1); see " + logPath();
  return "the run ends (exit 1); Error.log could not be written: " + logProblem;
}

// True when the dialog was answered by TALVOR_ON_ERROR rather than by a person:
// with ask (or nothing set) only a person can answer Retry or Default.
bool answeredByPolicy() {
  const ErrorPolicy policy = errorPolicyFromEnvironment();
  return policy == ErrorPolicy::Default || policy == ErrorPolicy::Retry;
}

// s.line moves from kLineReport to kLineDialog so a nested error tells whether it came while
// writing the log or while showing the dialog. A log that cannot be written does not stop the
// dialog; its reason goes into the final stderr line.
ErrorAnswer reportAndAsk(RuntimeError& error, HandlerState& s) {
  BusyScope busy(s);
  s.line = kLineReport;
  const std::vector<std::string> details = detailLines(error, s);
  bool logWritten = false;
  std::string logProblem;
  try {
    // errno is cleared so a stale value is not blamed; when the write sets none, the text for EIO
    // is used.
    errno = 0;
    logWritten = writeErrorLog(error, kLogName, details);
    if (!logWritten) logProblem = std::strerror(errno ? errno : EIO);
  } catch (const std::exception& e) {
    logProblem = e.what();
  }
  s.line = kLineDialog;
  ErrorDialogSpec dialogSpec;
  dialogSpec.messageLine = error.messageLine();
  dialogSpec.stackLines = stackCallLines();
  dialogSpec.allowRetry = error.canRetry;
  dialogSpec.allowDefault = error.canDefault;
  // A viewer given to setLogViewer wins over openLogFile; the dialog calls it only on demand, with
  // the absolute log path.
  const auto viewer = s.viewer ? s.viewer : openLogFile;
  const ErrorChoice choice = ui().errorDialog(dialogSpec, [&] { viewer(logPath()); });
  const bool byPolicy = answeredByPolicy();
  switch (choice) {
    case ErrorChoice::Retry:
      // Only retries answered by the policy are counted and delayed; a person's Retry is returned
      // at once and without limit. The budget is keyed by the message line.
      if (byPolicy) {
        const auto attempt = s.retries.next(dialogSpec.messageLine);
        if (!attempt) {
          tell(error,
               "still failing after " + std::to_string(kMaxUnattendedRetries) + " retries (TALVOR_ON_ERROR=retry); " +
                   endOfRun(logWritten, logProblem),
               details);
          throw ProgramExit{1};
        }
        char outcome[160];
        std::snprintf(outcome, sizeof outcome, "answered Retry (TALVOR_ON_ERROR=retry): attempt %d of %d after %.1f s",
                      attempt->number, kMaxUnattendedRetries, attempt->wait);
        tell(error, outcome, details);
        clock().sleepFor(attempt->wait);
      }
      return ErrorAnswer{Answer::Retry, {}};
    case ErrorChoice::Default:
      // The budget is reset, so a later failure starts its retries afresh.
      s.retries.reset();
      importReport().noteDefaultAnswer(dialogSpec.messageLine, details);
      if (byPolicy)
        tell(error, "answered Default (TALVOR_ON_ERROR=default): the operation fails and the run goes on", details);
      return ErrorAnswer{Answer::Default, {}};
    default:
      tell(error, endOfRun(logWritten, logProblem), details);
      throw ProgramExit{1};
  }
}

// The path reaches the shell as $1 instead of being spliced into the text, so its spaces and
// quotes are not parsed, while the command itself (an EDITOR value with options, say) is. Only a
// normal exit with status 0 counts as success; a spawn or wait failure gives false.
bool runShellCommand(const std::string& command, const std::string& path) {
  std::vector<std::string> args{"/bin/sh", "-c", command + " \"$1\"", "sh", path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void ERRORSYS() {
  rt().errorHandler = handleRuntimeError;
  installEngineReport();
}

ErrorAnswer handleRuntimeError(RuntimeError& error) {
  HandlerState& s = state();
  // This test comes first, so even a quiet refusal raised during a report stops the run.
  if (s.busy) stopNested(error, s.line);
  if (error.genCode == gen::ZeroDivisor) return ErrorAnswer{Answer::Substitute, Value::integer(0)};
  if (isQuietNetworkError(error)) {
    if (s.refusals.size() >= kRefusalsNamed) s.refusals.erase(s.refusals.begin());
    s.refusals.push_back(Refusal{error.genCode, error.fileName.empty() ? error.operation : error.fileName, error.osCode});
    rt().netErr = true;
    return ErrorAnswer{Answer::Default, {}};
  }
  return reportAndAsk(error, s);
}

void setLogViewer(std::function<void(const std::string&)> viewer) {
  state().viewer = std::move(viewer);
}

// Each way is tried only when the one before failed: xdg-open under a windowed interface, VISUAL,
// EDITOR, xdg-open when a display variable is set, and last the path printed on stderr.
void openLogFile(const std::string& path) {
  // In a window on a desktop nobody reads a terminal editor: the desktop's
  // viewer opens the report.
  if (ui().can(Capability::Windows) && runShellCommand("xdg-open", path)) return;
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* editor = std::getenv(name);
    if (editor && *editor && runShellCommand(editor, path)) return;
  }
  if ((std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) &&
      runShellCommand("xdg-open", path))
    return;
  std::fprintf(stderr, "Error report: %s\n", path.c_str());
}

}  // namespace talvor
