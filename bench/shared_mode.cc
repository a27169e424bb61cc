// The costs that shared mode adds, through the command functions:
//   Open:       DBUSEAREA shared of a table with a memo file, ORDLISTADD of one
//               index file, DBCLOSEAREA (three files opened and closed, each
//               with its sharing mode);
//   RecordLock: DBGOTO + RLOCK of the next record (releasing the one before),
//               DBUNLOCK after the last;
//   Append:     DBAPPEND + FIELDPUT of two fields + DBUNLOCK (append lock, record
//               lock, record and header written per append), with one index open,
//               so each append also takes the index lock.
// A second process holds the table open shared all the while, as another
// workstation would. Hard commit is off, so the disk does not decide the times.
// Compare runs of the same build before and after a change of the lock code.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"

namespace {

using namespace talvor;

constexpr int kRecords = 1000;

void useShared() {
  DBUSEAREA(Value::logical(false), Value(), Value::text("shared"), Value(), Value::logical(true), Value::logical(false));
}

// The table "shared" (CODE C10, NOTE M) with kRecords records and the index
// "code" on CODE, in a scratch folder that is the current directory; a child
// process keeps it open shared until the object goes.
class SharedTable {
 public:
  SharedTable() {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(bench::scratchFolder("bench_shared_mode_"));
    rt().reset();
    rt().settings.hardCommit = false;
    DBCREATE(Value::text("shared"), Value::array({bench::fieldRow("CODE", "C", 10), bench::fieldRow("NOTE", "M", 10)}));
    DBUSEAREA(Value::logical(false), Value(), Value::text("shared"), Value(), Value::logical(false));
    for (int i = 0; i < kRecords; ++i) {
      DBAPPEND();
      FIELDPUT(Value::integer(1), Value::text("K" + std::to_string(i * 7919 % kRecords)));
    }
    DBCREATEINDEX(Value::text("code"), Value::text("CODE"));
    DBCLOSEAREA();
    int ready[2];
    if (::pipe(ready) != 0) return;
    other_ = ::fork();
    if (other_ == 0) {
      useShared();
      char c = USED().asLogical() ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      ::pause();
      ::_exit(0);
    }
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ok_ = c == 'y';
  }
  ~SharedTable() {
    DBCLOSEALL();
    if (other_ > 0) {
      ::kill(other_, SIGTERM);
      ::waitpid(other_, nullptr, 0);
    }
    rt().reset();
    std::filesystem::current_path(previous_);
  }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path previous_;
  pid_t other_ = -1;
  bool ok_ = false;
};

void BM_SharedOpen(benchmark::State& state) {
  SharedTable table;
  if (!table.ok()) state.SkipWithError("the other process could not open the table");
  for (auto _ : state) {
    useShared();
    ORDLISTADD(Value::text("code"));
    DBCLOSEAREA();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_SharedRecordLock(benchmark::State& state) {
  SharedTable table;
  if (!table.ok()) state.SkipWithError("the other process could not open the table");
  useShared();
  int64_t locks = 0;
  for (auto _ : state) {
    for (int r = 1; r <= kRecords; ++r) {
      DBGOTO(Value::integer(r));
      if (!RLOCK().asLogical()) state.SkipWithError("a record lock was refused");
    }
    DBUNLOCK();
    locks += kRecords;
  }
  state.SetItemsProcessed(locks);
}

void BM_SharedAppend(benchmark::State& state) {
  SharedTable table;
  if (!table.ok()) state.SkipWithError("the other process could not open the table");
  useShared();
  ORDLISTADD(Value::text("code"));
  int64_t appends = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      DBAPPEND();
      if (NETERR().asLogical()) state.SkipWithError("an append failed");
      FIELDPUT(Value::integer(1), Value::text("N" + std::to_string(appends + i)));
      DBUNLOCK();
    }
    appends += 100;
  }
  state.SetItemsProcessed(appends);
}

BENCHMARK(BM_SharedOpen)->Name("Shared/Open")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedRecordLock)->Name("Shared/RecordLock1000")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedAppend)->Name("Shared/Append100")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
