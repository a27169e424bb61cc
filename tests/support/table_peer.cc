/*
 * Runs the table peer as a forked child that opens the table in its own work area and then answers
 * requests over two pipes. The parent writes a fixed-size Message down one pipe. The child makes
 * the matching database call and writes '1' or '0' back up the other, having first reported with
 * one such byte whether the table opened. The destructor sends 'q', closes both ends and reaps the
 * child, so the child's locks last until the object goes.
 */
#include "support/table_peer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "rdd/db_commands.h"
#include "services/runtime.h"

namespace talvor {

namespace {

struct Message {
  char command;
  uint32_t argument;
};

bool answerCommand(const Message& m) {
  switch (m.command) {
    case 'r':
      DBGOTO(Value::integer(m.argument));
      return RLOCK().asLogical();
    case 'f': return FLOCK().asLogical();
    case 'u': DBUNLOCK(); return true;
    default: return false;
  }
}

// The handler gives every runtime error in the child a default ErrorAnswer. The child leaves only
// through _exit, so after fork it never returns into the test's code.
[[noreturn]] void serve(const std::string& table, bool shared, bool readOnly, int in, int out) {
  rt().errorHandler = [](RuntimeError&) { return ErrorAnswer{}; };
  DBUSEAREA(Value::logical(true), Value(), Value::text(table), Value::text("PEER"), Value::logical(shared),
            Value::logical(readOnly));
  char opened = USED().asLogical() ? '1' : '0';
  if (::write(out, &opened, 1) != 1) ::_exit(2);
  Message m;
  while (::read(in, &m, sizeof m) == sizeof m && m.command != 'q') {
    const char answer = answerCommand(m) ? '1' : '0';
    if (::write(out, &answer, 1) != 1) break;
  }
  ::_exit(0);
}

}  // namespace

TablePeer::TablePeer(const std::string& table, bool shared, bool readOnly) {
  int down[2], up[2];
  if (::pipe(down) != 0) return;
  if (::pipe(up) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    serve(table, shared, readOnly, down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  toPeer_ = down[1];
  fromPeer_ = up[0];
  char opened = 0;
  // opened_ stays false when fork failed (pid_ is -1) or when the child closed its pipe without
  // writing its byte.
  opened_ = pid_ > 0 && ::read(fromPeer_, &opened, 1) == 1 && opened == '1';
}

TablePeer::~TablePeer() {
  if (pid_ <= 0) return;
  const Message quit{'q', 0};
  (void)!::write(toPeer_, &quit, sizeof quit);
  ::close(toPeer_);
  ::close(fromPeer_);
  ::waitpid(pid_, nullptr, 0);
}

bool TablePeer::ask(char command, uint32_t argument) {
  Message m;
  // Zeroing first fills the padding between command and argument, since the whole struct goes
  // through the pipe byte for byte.
  std::memset(&m, 0, sizeof m);
  m.command = command;
  m.argument = argument;
  char answer = 0;
  return pid_ > 0 && ::write(toPeer_, &m, sizeof m) == sizeof m && ::read(fromPeer_, &answer, 1) == 1 &&
         answer == '1';
}

bool TablePeer::lockRecord(uint32_t n) { return ask('r', n); }
bool TablePeer::lockFile() { return ask('f', 0); }
void TablePeer::unlock() { ask('u', 0); }

}  // namespace talvor
