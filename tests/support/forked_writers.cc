/*
 * Forks one child per writer and holds every child on a shared pipe until all are forked. It then
 * writes one byte per child, so they start together, and collects each exit code in writer order.
 * appendMarked appends a record and writes the writer letter and sequence number into it.
 */
#include "support/forked_writers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "rdd/db_commands.h"
#include "services/runtime.h"

namespace talvor {

std::vector<int> runWritersTogether(const std::vector<std::function<int()>>& writers) {
  std::vector<int> codes(writers.size(), -1);
  int start[2];
  if (::pipe(start) != 0) return codes;
  std::vector<pid_t> pids;
  for (const auto& writer : writers) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      // Any run-time error in the child ends it at once with exit code 10 plus its generic code
      // modulo 50.
      rt().errorHandler = [](RuntimeError& e) -> ErrorAnswer { ::_exit(10 + e.genCode % 50); };
      char go;
      ::_exit(::read(start[0], &go, 1) == 1 ? writer() : 2);
    }
    pids.push_back(pid);
  }
  ::close(start[0]);
  // A child whose fork failed keeps code -1 and gets no byte.
  for (std::size_t i = 0; i < pids.size(); ++i)
    if (pids[i] > 0) (void)!::write(start[1], "g", 1);
  ::close(start[1]);
  for (std::size_t i = 0; i < pids.size(); ++i) {
    int status = 0;
    if (pids[i] > 0 && ::waitpid(pids[i], &status, 0) == pids[i] && WIFEXITED(status)) codes[i] = WEXITSTATUS(status);
  }
  return codes;
}

bool appendMarked(char writer, int seq) {
  DBAPPEND();
  // The fields are written only after NETERR shows the append went through.
  if (NETERR().asLogical()) return false;
  FIELDPUT(Value::integer(1), Value::text(std::string(1, writer)));
  FIELDPUT(Value::integer(2), Value::integer(seq));
  return true;
}

}  // namespace talvor
