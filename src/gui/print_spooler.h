// Printing through the system's print spooler (the `lp` and `lpstat` programs
// of CUPS): output for a printer port is collected in a spool file and, once it
// is finished, handed to the spooler as one raw job (the report's control
// sequences go to the printer unchanged). The spooler programs run without a
// shell, with /dev/null as input and their output captured, and are never
// waited for longer than a bound: a spooler that is missing, refuses or does
// not answer gives a failure, never a hang.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvor {

// The spooler destination of a port name. "LPT1" to "LPT3" and "PRN" (any case,
// trailing ":" and blanks ignored) go to the spooler's default destination (an
// empty queue); a network printer name "\\server\queue" goes to the queue named
// by its last part (the server is the spooler's business). Any other name is a
// file: nothing.
struct SpoolTarget {
  std::string queue;  // empty: the default destination
};
std::optional<SpoolTarget> spoolTargetOf(std::string_view port);

// A new spool file with a unique name ("talvor-report-XXXXXX.prn") in $TMPDIR,
// else /tmp, else the current folder, open for writing. Nothing when none of
// them takes a file.
struct SpoolFile {
  std::string path;
  std::FILE* file = nullptr;
};
std::optional<SpoolFile> createSpoolFile();

// Hands the finished file to the spooler (lp -s -o raw [-d queue] -- file) and
// removes it once the spooler has taken it. When lp fails (missing, no
// destination, refusing, no answer within `timeoutSeconds`) the file is kept
// and `message` tells what lp said.
struct SpoolResult {
  bool sent = false;
  std::string message;
};
SpoolResult submitSpoolFile(const std::string& path, const SpoolTarget& target, double timeoutSeconds = 30);

// Whether the destination (the default one for an empty queue) exists, is
// enabled and accepts jobs, asked with lpstat -d and lpstat -p/-a.
bool spoolerReady(const SpoolTarget& target, double timeoutSeconds = 10);

// Runs a program found on PATH with the arguments (argv[0] is its name), in the
// C locale, standard input /dev/null, standard output and error captured
// together (the first 64 KiB). After `timeoutSeconds` it is killed.
struct CommandResult {
  int exitCode = -1;   // -1 when it could not start or was killed
  bool timedOut = false;
  std::string output;
};
CommandResult runCommand(const std::vector<std::string>& argv, double timeoutSeconds);

}  // namespace talvor
