// Shared tables on a real network file system, where the locks travel through
// the file server: two processes append with record locks and count in one
// record under its lock, and an exclusive open is refused while the other
// process has the table.
//
// The share is TALVOR_NETWORK_SHARE when set (a mounted folder of any network
// file system), else the loopback NFS export that scripts/network_share.sh
// serves and mounts. Skipped, with the script's reason, where this machine
// cannot mount one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rdd/db_commands.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"
#include "support/forked_writers.h"
#include "support/scratch_folder_test.h"
#include "support/table_peer.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;

constexpr int kPerWriter = 200;

// The output and exit status of a shell command.
int run(const std::string& command, std::string& output) {
  output.clear();
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) output += buf;
  const int status = ::pclose(p);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shareScript() { return std::string(TALVOR_SOURCE_DIR) + "/scripts/network_share.sh"; }

class NetworkShare : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (const char* given = std::getenv("TALVOR_NETWORK_SHARE"); given && *given) {
      share_ = given;
      return;
    }
    std::string output;
    if (run(shareScript() + " start", output) == 0) {
      share_ = output;
      started_ = true;
    } else {
      skipReason_ = output.empty() ? "no network share could be mounted" : output;
    }
  }
  static void TearDownTestSuite() {
    std::string output;
    if (started_) run(shareScript() + " stop '" + share_ + "'", output);
    started_ = false;
    share_.clear();
  }
  void SetUp() override {
    if (share_.empty()) GTEST_SKIP() << skipReason_;
    rt().reset();
    folder_ = fs::path(share_) / ("talvor-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    previous_ = fs::current_path();
    fs::current_path(folder_);
    rt().errorHandler = [this](RuntimeError& e) {
      errors.push_back(e);
      return ErrorAnswer{};
    };
  }
  void TearDown() override {
    if (share_.empty()) return;
    DBCLOSEALL();
    rt().reset();
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  static std::string share_;
  static std::string skipReason_;
  static bool started_;
  fs::path folder_, previous_;
  std::vector<RuntimeError> errors;
};

std::string NetworkShare::share_;
std::string NetworkShare::skipReason_;
bool NetworkShare::started_ = false;

void use(bool shared) {
  DBUSEAREA(Value::logical(false), Value(), Value::text("t"), Value(), Value::logical(shared), Value::logical(false));
}

// A writer's loop: appends its numbered records, and after each adds one to the
// counter in record 1 under that record's lock. The exit code: 0 when every
// step went through.
int appendAndCount(char writer) {
  use(true);
  if (!USED().asLogical()) return 3;
  for (int seq = 1; seq <= kPerWriter; ++seq) {
    if (!appendMarked(writer, seq)) return 4;
    DBGOTO(Value::integer(1));
    while (!RLOCK().asLogical()) ::usleep(1000);
    FIELDPUT(Value::integer(2), Value::integer(static_cast<int64_t>(FIELDGET(Value::integer(2)).asDouble()) + 1));
    DBUNLOCK();
  }
  DBCLOSEAREA();
  return 0;
}

TEST_F(NetworkShare, TwoProcessesAppendAndCountUnderRecordLocks) {
  DBCREATE(Value::text("t"), Value::array({fieldRow("WRITER", "C", 1), fieldRow("SEQ", "N", 6)}));
  use(false);
  DBAPPEND();
  FIELDPUT(Value::integer(1), Value::text("C"));
  FIELDPUT(Value::integer(2), Value::integer(0));
  DBCLOSEAREA();

  const std::vector<int> codes = runWritersTogether({[] { return appendAndCount('A'); }, [] { return appendAndCount('B'); }});
  EXPECT_EQ(codes, (std::vector<int>{0, 0})) << "writer exit codes";

  use(false);
  ASSERT_TRUE(USED().asLogical());
  EXPECT_EQ(LASTREC().asDouble(), 1 + 2 * kPerWriter);
  DBGOTO(Value::integer(1));
  EXPECT_EQ(FIELDGET(Value::integer(2)).asDouble(), 2 * kPerWriter) << "an increment was lost";
  std::vector<int> seen(2 * (kPerWriter + 1), 0);
  for (DBGOTO(Value::integer(2)); !EOF_().asLogical(); DBSKIP()) {
    const std::string writer = FIELDGET(Value::integer(1)).asText();
    const int seq = static_cast<int>(FIELDGET(Value::integer(2)).asDouble());
    ASSERT_TRUE((writer == "A" || writer == "B") && seq >= 1 && seq <= kPerWriter) << "record " << RECNO().asDouble();
    ++seen[(writer[0] - 'A') * (kPerWriter + 1) + seq];
  }
  for (int w = 0; w < 2; ++w)
    for (int seq = 1; seq <= kPerWriter; ++seq)
      ASSERT_EQ(seen[w * (kPerWriter + 1) + seq], 1) << "writer " << char('A' + w) << " sequence " << seq;
}

TEST_F(NetworkShare, AnExclusiveOpenIsRefusedWhileTheOtherProcessHasTheTable) {
  DBCREATE(Value::text("t"), Value::array({fieldRow("CODE", "C", 4)}));
  {
    TablePeer other("t", true, false);
    ASSERT_TRUE(other.opened());
    use(false);
    EXPECT_FALSE(USED().asLogical());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].osCode, 32);
    use(true);
    EXPECT_TRUE(USED().asLogical()) << "shared beside shared";
    DBCLOSEAREA();
  }
  {
    TablePeer other("t", false, false);
    ASSERT_TRUE(other.opened());
    use(true);
    EXPECT_FALSE(USED().asLogical());
  }
  use(false);
  EXPECT_TRUE(USED().asLogical()) << "once the other process has closed it";
}

}  // namespace
}  // namespace talvor
