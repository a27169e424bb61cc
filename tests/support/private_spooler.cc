/*
 * Runs a private CUPS scheduler in a temporary folder for printing tests. unavailableReason checks
 * for root, the needed programs and the CUPS library folder. The constructor makes the folder,
 * saves the printing environment variables and points CUPS_SERVER at the private socket, then
 * writes the configuration and starts cupsd. addQueue creates queues whose capture backend writes
 * each job to a file that waitForFile reads back. The destructor stops the scheduler, restores the
 * environment and removes the folder.
 */
#include "support/private_spooler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace talvor {

namespace {

namespace fs = std::filesystem;

// Everything in this folder except its backends is linked into the private ServerBin.
constexpr const char* kCupsLibrary = "/usr/lib/cups";

// A program of CUPS by name: on PATH, else in the system folders.
std::string programPath(const std::string& name) {
  // PATH folders are searched first, then fixed system folders, so programs in sbin are found even
  // when PATH lacks them; the first executable match wins, and an empty result means none was
  // found.
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream s(path);
    for (std::string folder; std::getline(s, folder, ':');) folders.push_back(folder);
  }
  folders.insert(folders.end(), {"/usr/sbin", "/usr/bin", "/sbin", "/usr/local/sbin"});
  for (const auto& folder : folders) {
    const fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Polls every 20 ms without blocking; it returns true once the child is reaped or no longer exists
// (ECHILD), and false at the deadline.
bool waitForExit(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

std::string PrivateSpooler::unavailableReason() {
  if (geteuid() != 0) return "a private cupsd needs root (it refuses configuration it does not own)";
  for (const char* program : {"cupsd", "lpadmin", "lp", "lpstat", "cupsreject", "cupsaccept", "cupsdisable",
                              "cupsenable"})
    if (programPath(program).empty()) return std::string(program) + " is not installed (cups, cups-client, cups-bsd)";
  if (!fs::is_directory(fs::path(kCupsLibrary) / "daemon")) return std::string(kCupsLibrary) + "/daemon is missing";
  return {};
}

PrivateSpooler::PrivateSpooler() {
  char name[] = "/tmp/talvor-cups-XXXXXX";  // short: the socket path must fit a unix address
  if (!mkdtemp(name)) {
    failure_ = "no temporary folder";
    return;
  }
  folder_ = name;
  // mkdtemp creates the folder with mode 0700; 0755 lets other users read and enter it.
  chmod(name, 0755);
  // Unset variables are saved as nullopt, so the destructor can unset them again instead of
  // leaving them empty.
  for (const char* name_ : {"CUPS_SERVER", "LPDEST", "PRINTER"}) {
    const char* v = std::getenv(name_);
    savedEnvironment_.emplace_back(name_, v ? std::optional<std::string>(v) : std::nullopt);
  }
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  // The client programs reach the scheduler through CUPS_SERVER, and with LPDEST and PRINTER
  // unset, the default destination comes from the private scheduler.
  setenv("CUPS_SERVER", (folder_ / "cups.sock").c_str(), 1);
  writeConfiguration();
  start();
}

void PrivateSpooler::writeConfiguration() {
  // The folders named in cups-files.conf are created before that file is written.
  for (const char* sub : {"spool", "cache", "state", "log", "bin/backend"}) fs::create_directories(folder_ / sub);
  const std::string dir = folder_.string();
  writeFile(folder_ / "cupsd.conf",
            "Listen " + dir + "/cups.sock\n"
            "LogLevel warn\n"
            "Browsing No\n"
            "WebInterface No\n"
            "DefaultAuthType None\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  writeFile(folder_ / "cups-files.conf",
            "FileDevice Yes\n"
            "ServerRoot " + dir + "\n"
            "ServerBin " + dir + "/bin\n"
            "RequestRoot " + dir + "/spool\n"
            "TempDir " + dir + "/spool\n"
            "CacheDir " + dir + "/cache\n"
            "StateDir " + dir + "/state\n"
            "ErrorLog " + dir + "/log/error_log\n"
            "AccessLog " + dir + "/log/access_log\n"
            "PageLog " + dir + "/log/page_log\n");
  // The scheduler's helper programs and filters are the system's; the backends
  // are only ours. A raw job to a file: device is never written (no filter or
  // backend runs for it), so the queues use this backend to capture the bytes.
  for (const auto& entry : fs::directory_iterator(kCupsLibrary))
    if (entry.path().filename() != "backend") fs::create_directory_symlink(entry.path(), folder_ / "bin" / entry.path().filename());
  // Run with no arguments, the script lists itself as a device; otherwise it writes the job to
  // "<path>.part" and renames it, so the file appears only when complete.
  const fs::path backend = folder_ / "bin/backend/capture";
  writeFile(backend,
            "#!/bin/sh\n"
            "# capture:/path writes each job's bytes to /path, whole.\n"
            "[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"Capture to a file\"'; exit 0; }\n"
            "out=\"${DEVICE_URI#capture:}\"\n"
            "if [ $# -ge 6 ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi && mv \"$out.part\" \"$out\"\n");
  chmod(backend.c_str(), 0700);  // run as root, so that it may write anywhere
}

bool PrivateSpooler::start() {
  const std::string cupsd = programPath("cupsd");
  const std::string conf = (folder_ / "cupsd.conf").string(), files = (folder_ / "cups-files.conf").string();
  const std::string log = (folder_ / "log/cupsd.out").string();
  // The child becomes its own process group leader, so the destructor's kill(-pid_) also reaches
  // backends. It reads /dev/null, logs its output, closes inherited descriptors, and runs cupsd
  // with -f so that pid_ is the scheduler itself.
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    execl(cupsd.c_str(), "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    failure_ = "fork failed";
    return false;
  }
  // Up to 200 tries, 100 ms apart, wait for lpstat to report the scheduler; if cupsd exits first,
  // its log becomes the failure text.
  for (int attempt = 0; attempt < 200; ++attempt) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream in(log);
      std::stringstream said;
      said << in.rdbuf();
      failure_ = "cupsd ended at once: " + said.str();
      return false;
    }
    const CommandResult r = runCommand({"lpstat", "-r"}, 5);
    if (r.exitCode == 0 && r.output.find("scheduler is running") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  failure_ = "cupsd did not answer within 20 seconds";
  return false;
}

PrivateSpooler::~PrivateSpooler() {
  // SIGTERM is sent first and SIGKILL only if the scheduler has not ended within 10 seconds.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!waitForExit(pid_, 10)) {
      kill(pid_, SIGKILL);
      waitForExit(pid_, 10);
    }
    kill(-pid_, SIGKILL);  // a backend still running
  }
  for (const auto& [name, value] : savedEnvironment_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::error_code ec;
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

bool PrivateSpooler::addQueue(const std::string& name, const std::filesystem::path& capture, bool makeDefault) {
  // -E enables the queue and lets it accept jobs, and -v sets the device to capture: plus an
  // absolute path, independent of the test's working folder; -d then makes it the default when
  // asked.
  if (admin("lpadmin", {"-p", name, "-E", "-v", "capture:" + fs::absolute(capture).string()}).exitCode != 0)
    return false;
  return !makeDefault || admin("lpadmin", {"-d", name}).exitCode == 0;
}

CommandResult PrivateSpooler::admin(const std::string& program, std::vector<std::string> args) {
  // The program is resolved to its full path and placed first in the argument list, and runCommand
  // is given 20 as its second argument.
  args.insert(args.begin(), programPath(program));
  return runCommand(args, 20);
}

// Polls every 50 ms and returns the whole file once it exists, or nullopt at the deadline; the
// backend's rename means an existing file is complete.
std::optional<std::string> PrivateSpooler::waitForFile(const std::filesystem::path& file, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(file)) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      return bytes.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace talvor
