// A second process that opens a table as another workstation (or the quoting
// application) would, shared or exclusive, and then does one thing at a time
// when the test asks: lock a record or the file, release its locks. Each call
// waits for the peer's answer, so a test can interleave the two processes step
// by step. It holds the table until the object goes.
//
// The peer is forked from the test process: it opens the table in a new work
// area and never touches the areas it inherited (closing them would release the
// test's own locks, which belong to the open files both processes share). It
// ends when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace talvor {

class TablePeer {
 public:
  TablePeer(const std::string& table, bool shared, bool readOnly);
  ~TablePeer();
  TablePeer(const TablePeer&) = delete;
  TablePeer& operator=(const TablePeer&) = delete;

  // Whether the peer's DBUSEAREA left the table open.
  bool opened() const { return opened_; }
  // DBGOTO(n) and RLOCK(); the lock's result.
  bool lockRecord(uint32_t n);
  // FLOCK(); its result.
  bool lockFile();
  // DBUNLOCK().
  void unlock();

 private:
  bool ask(char command, uint32_t argument);

  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
  bool opened_ = false;
};

}  // namespace talvor
