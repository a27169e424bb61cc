/*
 * Sends report files to the system print spooler by running lp and lpstat. spoolTargetOf decides
 * from a port name whether output goes to the spooler and to which queue, createSpoolFile makes
 * the temporary file the report is written to, submitSpoolFile hands that file to lp, and
 * spoolerReady asks lpstat whether the queue is enabled and accepting. Every program runs through
 * runCommand, which forks a child in its own process group under the C locale, keeps up to 64 KiB
 * of its combined output and kills the group when the timeout passes.
 */
#include "gui/print_spooler.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace talvor {

namespace {

// Bytes past the limit are still read and dropped, so the child never blocks on a full pipe.
constexpr std::size_t kOutputLimit = 64 * 1024;

// Trailing blanks and colons go, so " lpt1: " becomes "LPT1".
std::string upperTrimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::string upper;
  for (char ch : text) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  return upper;
}

// The environment of a spooler program: ours, in the C locale so that lpstat's
// answers read the same everywhere.
std::vector<std::string> childEnvironment() {
  // Inherited locale entries are left out so that each of LC_ALL and LANG appears once, set to C.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("LC_ALL=C");
  env.emplace_back("LANG=C");
  return env;
}

// Points into the strings' own buffers, ending with the null execvpe needs; valid only while texts
// is unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& t : texts) result.push_back(t.data());
  result.push_back(nullptr);
  return result;
}

double secondsLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
}

// Reads the child's output until it closes it or the deadline passes; false
// when the deadline passed first.
bool readOutput(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    const double left = secondsLeft(deadline);
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // The wait is rounded up to whole milliseconds so that a remainder under one millisecond does
    // not become 0, which would return at once.
    const int ready = poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    // A poll error other than EINTR ends reading as if finished.
    if (ready < 0) return true;  // nothing more to read; the exit wait decides
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means every write end is closed: the child and anything it started have finished
    // writing.
    if (n <= 0) return true;
    const std::size_t room = kOutputLimit - std::min(kOutputLimit, output.size());
    output.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
  }
}

// Waits for the child to end until the deadline; false when it is still running.
bool waitForExit(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
  for (;;) {
    // Checks every 5 ms without blocking; a waitpid error other than EINTR counts as ended.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;
    if (secondsLeft(deadline) <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const auto first = text.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// The spooler's default destination (without an instance), or empty text.
std::string defaultDestination(double timeoutSeconds) {
  // The answer reads "system default destination: NAME"; an instance after '/' is dropped, so
  // "office/draft" gives "office". A failed lpstat or no such line gives empty text.
  const CommandResult r = runCommand({"lpstat", "-d"}, timeoutSeconds);
  if (r.exitCode != 0) return {};
  static constexpr std::string_view kPrefix = "system default destination:";
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kPrefix, 0) != 0) continue;
    std::string name = trimmed(line.substr(kPrefix.size()));
    return name.substr(0, name.find('/'));
  }
  return {};
}

}  // namespace

// A "\\server\queue" port names the queue after its last backslash, with trailing backslashes and
// blanks removed: "\\srv\laser\" gives "laser". PRN and LPT1 to LPT3, in any case and with an
// optional colon, mean the default destination (an empty queue); anything else is not for the
// spooler.
std::optional<SpoolTarget> spoolTargetOf(std::string_view port) {
  while (!port.empty() && port.front() == ' ') port.remove_prefix(1);
  if (port.size() > 2 && port[0] == '\\' && port[1] == '\\') {
    std::string_view rest = port.substr(2);
    while (!rest.empty() && (rest.back() == '\\' || rest.back() == ' ')) rest.remove_suffix(1);
    const auto last = rest.find_last_of('\\');
    return SpoolTarget{std::string(last == std::string_view::npos ? rest : rest.substr(last + 1))};
  }
  const std::string upper = upperTrimmed(port);
  if (upper == "PRN" || (upper.size() == 4 && upper.rfind("LPT", 0) == 0 && upper[3] >= '1' && upper[3] <= '3'))
    return SpoolTarget{};
  return std::nullopt;
}

// Tries TMPDIR, then /tmp, then the current folder. mkostemps fills in the XXXXXX while keeping
// the 4-character ".prn" suffix; close-on-exec keeps the file out of the spooler programs.
std::optional<SpoolFile> createSpoolFile() {
  std::vector<std::string> folders;
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) folders.emplace_back(tmp);
  folders.emplace_back("/tmp");
  folders.emplace_back(".");
  for (const auto& folder : folders) {
    std::error_code ec;
    std::string path = std::filesystem::absolute(folder, ec).string();
    if (ec) continue;
    path += "/talvor-report-XXXXXX.prn";
    const int fd = mkostemps(path.data(), 4, O_CLOEXEC);
    if (fd < 0) continue;
    // When fdopen fails the file is closed and removed before the next folder is tried.
    if (std::FILE* f = fdopen(fd, "wb")) return SpoolFile{path, f};
    close(fd);
    unlink(path.c_str());
  }
  return std::nullopt;
}

// "-o raw" asks lp to send the file unfiltered, and "--" stops a path that begins with '-' being
// read as an option. The file is removed only when lp succeeds. The message is the timeout text,
// else lp's trimmed output, else a fallback when it failed silently.
SpoolResult submitSpoolFile(const std::string& path, const SpoolTarget& target, double timeoutSeconds) {
  std::vector<std::string> argv = {"lp", "-s", "-o", "raw"};
  if (!target.queue.empty()) {
    argv.emplace_back("-d");
    argv.push_back(target.queue);
  }
  argv.emplace_back("--");
  argv.push_back(path);
  const CommandResult r = runCommand(argv, timeoutSeconds);
  SpoolResult result;
  result.sent = r.exitCode == 0;
  result.message = r.timedOut ? "the spooler did not answer" : trimmed(r.output);
  if (result.message.empty() && !result.sent) result.message = "lp could not be run";
  if (result.sent) std::remove(path.c_str());
  return result;
}

// An empty queue means the default destination; with none, the spooler is not ready.
bool spoolerReady(const SpoolTarget& target, double timeoutSeconds) {
  const std::string name = target.queue.empty() ? defaultDestination(timeoutSeconds) : target.queue;
  if (name.empty()) return false;
  const CommandResult r = runCommand({"lpstat", "-p", name, "-a", name}, timeoutSeconds);
  if (r.exitCode != 0) return false;
  // "printer NAME is idle.  enabled since ..." or "printer NAME disabled since ...";
  // "NAME accepting requests since ..." or "NAME not accepting requests since ...".
  bool enabled = false, accepting = false;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, second, third;
    words >> first >> second >> third;
    // "printer laser is idle." leaves enabled true, since the third word is not "disabled"; "laser
    // accepting requests" sets accepting. Both are needed.
    if (first == "printer" && second == name) enabled = third != "disabled";
    if (first == name) accepting = second == "accepting";
  }
  return enabled && accepting;
}

CommandResult runCommand(const std::vector<std::string>& argvIn, double timeoutSeconds) {
  CommandResult result;
  // An empty argv runs nothing and returns the result as constructed.
  if (argvIn.empty()) return result;
  std::vector<std::string> argvTexts = argvIn;
  std::vector<std::string> envTexts = childEnvironment();
  std::vector<char*> argv = pointers(argvTexts);
  std::vector<char*> envp = pointers(envTexts);

  int out[2];
  // Close-on-exec keeps these pipe ends out of other children; a failure's text goes into output.
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.output = std::strerror(errno);
    return result;
  }
  // The child reads from /dev/null; if that cannot be opened it keeps our standard input.
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: its own process group (so that a timeout ends everything it
    // started), no terminal, none of our other files.
    setpgid(0, 0);
    // Standard output and error both go to the pipe, and close_range closes every descriptor above
    // 2.
    if (input >= 0) dup2(input, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close_range(3, ~0U, 0);
    execvpe(argv[0], argv.data(), envp.data());
    // 127 reports that the program could not be started.
    _exit(127);
  }
  // The parent drops its write end so reading sees end of file once the child's side closes.
  close(out[1]);
  if (input >= 0) close(input);
  if (pid < 0) {
    result.output = std::strerror(errno);
    close(out[0]);
    return result;
  }
  // The timeout is clamped to 0 through 86400 seconds; reading and the exit wait share this one
  // deadline.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::clamp(timeoutSeconds, 0.0, 86400.0)));
  int status = 0;
  // The exit wait runs only when reading ended before the deadline.
  const bool finished = readOutput(out[0], deadline, result.output) && waitForExit(pid, deadline, status);
  close(out[0]);
  if (!finished) {
    // The group kill ends everything the child started; the direct kill covers a child that had
    // not yet made its own group. The child is then reaped with a blocking wait; exitCode is left
    // as constructed.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.timedOut = true;
    return result;
  }
  // A child ended by a signal gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace talvor
