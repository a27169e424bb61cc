// The run lock of a folder: one import at a time. It is an exclusive lock on
// the file "talvor-import.lock" in the folder, a file of its own that no program
// of the quoting family opens, so the lock can collide neither with the record,
// file and header locks of the tables nor with their sharing modes, and it works
// when tables are missing. The lock belongs to the open file: the kernel drops it
// when the process ends in any way (also kill -9), so no stale lock survives a
// crash; a lock file left behind is simply locked again by the next run.
#pragma once

#include <string>

namespace talvor {

class RunLock {
 public:
  static constexpr const char* kFileName = "talvor-import.lock";

  enum class Outcome { Held, Busy, Failed };

  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock in the current directory without waiting. Busy: another
  // process holds it. Failed: the lock file cannot be made or locked (reason()).
  Outcome acquire();
  // Removes the lock file and drops the lock (also done by the destructor).
  void release();
  const std::string& reason() const { return reason_; }

 private:
  int fd_ = -1;
  std::string reason_;
};

}  // namespace talvor
