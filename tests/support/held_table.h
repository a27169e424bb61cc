// Another process that holds a table of the current folder open exclusively
// through the engine, as the quoting application would, until the object ends.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "rdd/db_commands.h"
#include "services/runtime.h"

namespace talvor {

class TableHeldElsewhere {
 public:
  // Returns once the other process holds the table.
  explicit TableHeldElsewhere(const std::string& table) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    holder_ = fork();
    if (holder_ == 0) {
      rt().reset();
      DBUSEAREA(Value::logical(false), Value(), Value::text(table), Value(), Value::logical(false),
                Value::logical(false));
      char c = 'x';
      (void)!write(ready_[1], &c, 1);
      alarm(60);
      (void)!read(release_[0], &c, 1);
      DBCLOSEALL();
      _exit(0);
    }
    char c = 0;
    held_ = read(ready_[0], &c, 1) == 1;
  }
  ~TableHeldElsewhere() {
    char c = 'x';
    (void)!write(release_[1], &c, 1);
    if (holder_ > 0) waitpid(holder_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]})
      if (fd >= 0) close(fd);
  }
  TableHeldElsewhere(const TableHeldElsewhere&) = delete;
  TableHeldElsewhere& operator=(const TableHeldElsewhere&) = delete;

  bool held() const { return held_; }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t holder_ = -1;
  bool held_ = false;
};

}  // namespace talvor
