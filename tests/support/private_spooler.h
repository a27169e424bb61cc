// A private print spooler for tests: a CUPS scheduler (cupsd) of its own, with
// its configuration, spool and state in a temporary folder, listening only on a
// unix socket there. While it lives, CUPS_SERVER points the spooler programs
// (lp, lpstat, lpadmin) at it. Its queues are raw and hand every job to a
// small backend of the test's that writes the job's bytes to a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/print_spooler.h"

namespace talvor {

class PrivateSpooler {
 public:
  // Why no private spooler can run here (not root, CUPS not installed); empty
  // when it can.
  static std::string unavailableReason();

  // Starts the scheduler and waits until it answers; failure() tells when not.
  PrivateSpooler();
  // Stops the scheduler and everything it started, removes its folder and puts
  // CUPS_SERVER back.
  ~PrivateSpooler();
  PrivateSpooler(const PrivateSpooler&) = delete;
  PrivateSpooler& operator=(const PrivateSpooler&) = delete;

  const std::string& failure() const { return failure_; }

  // Adds an enabled queue accepting jobs whose every job replaces `capture`.
  bool addQueue(const std::string& name, const std::filesystem::path& capture, bool makeDefault);
  // Runs an administration program of CUPS (lpadmin, cupsreject, cupsaccept,
  // cupsdisable, cupsenable) against this scheduler.
  CommandResult admin(const std::string& program, std::vector<std::string> args);

  // The file's bytes once it exists, waiting up to `seconds`.
  static std::optional<std::string> waitForFile(const std::filesystem::path& file, double seconds);

 private:
  void writeConfiguration();
  bool start();

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::string failure_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

}  // namespace talvor
