// Sharing modes and byte-range locks as other processes meet them: which opens
// refuse each other, which locks the kernel holds for a shared table (read from
// /proc/locks), and a table that is only read taking part in the locking.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rdd/area_registry.h"
#include "rdd/db_commands.h"
#include "rdd/dbf_area.h"
#include "rdd/file_system.h"
#include "rdd/lock_layout.h"
#include "rdd/table_ops.h"
#include "services/runtime.h"
#include "support/scratch_folder_test.h"
#include "support/table_peer.h"

namespace talvor {
namespace {

// ---- sharing modes ------------------------------------------------------------

constexpr int kCreate = -1;
// Each mode pairs an access flag with a share flag, so the cases can check that opens made only
// for reading still take part in the sharing refusals.
constexpr int kShared = fmode::ReadWrite | fmode::ShareDenyNone;
constexpr int kSharedReading = fmode::Read | fmode::ShareDenyNone;
constexpr int kExclusive = fmode::ReadWrite | fmode::ShareExclusive;
constexpr int kExclusiveReading = fmode::Read | fmode::ShareExclusive;

// Gives null when the open or create is refused; the caller reads fileSystem().lastError()
// straight after to tell a sharing violation from any other failure.
std::unique_ptr<File> reach(const char* name, int mode) {
  return mode == kCreate ? fileSystem().create(name) : fileSystem().open(name, mode);
}

// The second open as another process makes it: 0 opened, 1 refused as a sharing
// violation, 2 refused otherwise.
int reachInChild(const char* name, int mode) {
  // The child makes the second open by itself and reports through its exit code; _exit skips the
  // parent's gtest and static teardown in the child.
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<File> f = reach(name, mode);
    ::_exit(f ? 0 : fileSystem().lastError() == oserr::SharingViolation ? 1 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives 3, a value no case expects, so a crash fails the check.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// first is opened and kept open while second is tried, first in this process and then in a child.
struct SharingCase {
  const char* what;
  int first;
  int second;
  bool secondOpens;
};

class SharingModes : public ScratchFolderTest {};

TEST_F(SharingModes, AnExclusiveOpenAndEveryOtherOpenRefuseEachOtherInAnyProcess) {
  // secondOpens is true only where neither side is exclusive and neither is a create.
  const SharingCase cases[] = {
      {"shared, shared", kShared, kShared, true},
      {"shared reading, shared", kSharedReading, kShared, true},
      {"shared reading, shared reading", kSharedReading, kSharedReading, true},
      {"shared, exclusive", kShared, kExclusive, false},
      {"shared reading, exclusive reading", kSharedReading, kExclusiveReading, false},
      {"exclusive, shared", kExclusive, kShared, false},
      {"exclusive, shared reading", kExclusive, kSharedReading, false},
      {"exclusive reading, shared", kExclusiveReading, kShared, false},
      {"exclusive reading, exclusive reading", kExclusiveReading, kExclusiveReading, false},
      {"exclusive reading, create", kExclusiveReading, kCreate, false},
      {"shared reading, create", kSharedReading, kCreate, false},
      {"create, shared reading", kCreate, kSharedReading, false},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten each round, so every case starts from a 12-byte file, which the size check below
    // relies on.
    std::ofstream("f.dat") << "twelve bytes";
    std::unique_ptr<File> first = reach("f.dat", c.first);
    ASSERT_TRUE(first);
    {
      std::unique_ptr<File> second = reach("f.dat", c.second);
      EXPECT_EQ(second != nullptr, c.secondOpens) << "within the process";
      if (!c.secondOpens) {
        EXPECT_EQ(fileSystem().lastError(), oserr::SharingViolation);
      }
    }
    EXPECT_EQ(reachInChild("f.dat", c.second), c.secondOpens ? 0 : 1) << "from another process";
    // A first step that is itself a create leaves no twelve bytes of its own to keep, so the size
    // is checked only after a first open.
    if (c.first != kCreate) {
      EXPECT_EQ(std::filesystem::file_size("f.dat"), 12u) << "a refused create must not empty the file";
    }
    // Closing the first handle must release its sharing hold, so even the refused second mode then
    // opens.
    first.reset();
    EXPECT_TRUE(reach("f.dat", c.second)) << "once the first open is closed";
  }
}

// ---- the locks the kernel holds ------------------------------------------------------

// One lock of /proc/locks: exclusive or shared, first and last byte.
struct HeldLock {
  // last is inclusive, as /proc/locks prints it; the ordering lets whole sets be compared whatever
  // order the kernel lists the locks in.
  bool exclusive;
  uint64_t first;
  uint64_t last;
  bool operator<(const HeldLock& o) const {
    return std::tie(first, last, exclusive) < std::tie(o.first, o.last, o.exclusive);
  }
  bool operator==(const HeldLock& o) const = default;
};

// Lets gtest print the sets when a comparison fails.
std::ostream& operator<<(std::ostream& out, const HeldLock& l) {
  return out << (l.exclusive ? "WRITE " : "READ ") << l.first << "-" << l.last;
}

// The open-file-description locks granted on a file, as the kernel lists them.
std::set<HeldLock> locksOn(const char* path) {
  struct stat st {};
  std::set<HeldLock> out;
  if (::stat(path, &st) != 0) return out;
  char id[64];
  // /proc/locks names a file by device major and minor in hex and inode in decimal, so this is the
  // id to match.
  std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
  std::ifstream in("/proc/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, type, pid, file, first, last;
    words >> number >> kind;
    if (kind != "OFDLCK") continue;  // also passes over requests still waiting ("->")
    words >> mode >> type >> pid >> file >> first >> last;
    if (file != id) continue;
    // A lock to the end of the file is listed as EOF and becomes UINT64_MAX.
    out.insert({type == "WRITE", std::stoull(first), last == "EOF" ? UINT64_MAX : std::stoull(last)});
  }
  return out;
}

// Turns the half-open range into the inclusive form: offset 100 with end 101 becomes 100-100.
HeldLock held(bool exclusive, locks::ByteRange r) { return {exclusive, r.offset, r.end() - 1}; }

class KernelLocks : public CollectingErrorsTest {
 protected:
  void SetUp() override {
    CollectingErrorsTest::SetUp();
    // One 8-byte field and six blank records give the 66-byte header and 9-byte records the layout
    // below is computed from.
    DBCREATE(Value::text("t"), Value::array({fieldRow("NAME", "C", 8)}));
    DBUSEAREA(Value::logical(false), Value(), Value::text("t"), Value(), Value::logical(false));
    for (int i = 0; i < 6; ++i) DBAPPEND();
    DBCLOSEAREA();
  }
  DbfArea& open(bool shared, bool readOnly) {
    DBUSEAREA(Value::logical(false), Value(), Value::text("t"), Value(), Value::logical(shared), Value::logical(readOnly));
    return *currentArea()->asDbfTable();
  }
};

enum class Take { Record5, File, Header };

// scheme goes to the table through LockScheme; production is written into the header before the
// open.
struct KernelCase {
  int scheme;
  bool production;
  bool readOnly;
  Take take;
};

// Header 32 + 32 + 2 = 66 bytes, records of 9 bytes.
TEST_F(KernelLocks, EachLockOfASharedTableAtItsOffsetBesideTheSharingByte) {
  const KernelCase cases[] = {
      {1, false, false, Take::Record5}, {1, false, false, Take::File}, {1, false, false, Take::Header},
      {1, false, true, Take::Record5},  {1, false, true, Take::File},  {3, false, false, Take::Record5},
      {3, false, false, Take::File},    {3, false, false, Take::Header}, {3, true, false, Take::Record5},
      {3, true, false, Take::File},     {3, true, false, Take::Header},
  };
  for (const KernelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << (c.production ? " production" : "")
                                    << (c.readOnly ? " read-only" : "") << " lock " << int(c.take));
    {
      std::fstream f("t.dbf", std::ios::in | std::ios::out | std::ios::binary);
      // Byte 28 gets the same flag that forScheme receives below, so the engine's layout and the
      // expected one come from one input.
      f.seekp(28);
      f.put(c.production ? 1 : 0);
    }
    DbfArea& area = open(true, c.readOnly);
    Value previous;
    const Value scheme = Value::integer(c.scheme);
    area.tableInfo(TableInfoItem::LockScheme, previous, &scheme);
    // 66 and 9 are this table's header and record lengths.
    const auto layout = locks::TableLocks::forScheme(c.scheme, c.production, 66, 9);
    const HeldLock sharing = held(false, locks::kSharedOpen);
    // Before any lock is taken, the shared open holds only its sharing byte, and as a read lock.
    EXPECT_EQ(locksOn("t.dbf"), std::set<HeldLock>{sharing});
    HeldLock expected{};
    switch (c.take) {
      case Take::Record5:
        DBGOTO(Value::integer(5));
        ASSERT_TRUE(RLOCK().asLogical());
        expected = held(true, layout->record(5));
        break;
      case Take::File:
        ASSERT_TRUE(FLOCK().asLogical());
        expected = held(true, layout->file());
        break;
      case Take::Header:
        ASSERT_TRUE(area.lockRegion(LockAction::HeaderLock, 0));
        expected = held(true, layout->header());
        break;
    }
    // A table that is only read holds its exclusive locks as read locks (no
    // other open file may hold anything there; the peer test shows it).
    if (c.readOnly) expected.exclusive = false;
    EXPECT_EQ(locksOn("t.dbf"), (std::set<HeldLock>{expected, sharing}));
    // The header lock has its own release; the check after DBUNLOCK expects nothing but the
    // sharing lock.
    if (c.take == Take::Header) area.lockRegion(LockAction::HeaderUnlock, 0);
    DBUNLOCK();
    EXPECT_EQ(locksOn("t.dbf"), std::set<HeldLock>{sharing});
    DBCLOSEAREA();
    // Closing the area releases the sharing lock too.
    EXPECT_TRUE(locksOn("t.dbf").empty());
  }
  EXPECT_TRUE(errors.empty());
}

// In an exclusive table the record lock, the file lock and the append reach no kernel range; only
// the exclusive sharing range is held, as a write lock.
TEST_F(KernelLocks, AnExclusiveTableHoldsOnlyItsSharingRange) {
  open(false, false);
  DBGOTO(Value::integer(5));
  EXPECT_TRUE(RLOCK().asLogical());
  EXPECT_TRUE(FLOCK().asLogical());
  DBAPPEND();
  EXPECT_EQ(locksOn("t.dbf"), std::set<HeldLock>{held(true, locks::kExclusiveOpen)});
}

// ---- a table that is only read ------------------------------------------------------

TEST_F(KernelLocks, AReadOnlySharedTableLocksAgainstReadersAndWritersElsewhere) {
  // This table is shared and only read; the two peers are one read-write and one read-only open.
  open(true, true);
  TablePeer writer("t", true, false);
  TablePeer reader("t", true, true);
  ASSERT_TRUE(writer.opened());
  ASSERT_TRUE(reader.opened());

  DBGOTO(Value::integer(2));
  EXPECT_TRUE(RLOCK().asLogical());
  // Record 2 held here refuses both peers, the read-only one too, while record 3 is still free for
  // the writer.
  EXPECT_FALSE(writer.lockRecord(2));
  EXPECT_FALSE(reader.lockRecord(2));
  EXPECT_TRUE(writer.lockRecord(3));
  DBGOTO(Value::integer(3));
  EXPECT_FALSE(RLOCK().asLogical()) << "a lock held by a read-write process refuses it";
  EXPECT_FALSE(FLOCK().asLogical());

  // Once the writer lets go, the file lock is granted and shuts out both peers.
  writer.unlock();
  EXPECT_TRUE(FLOCK().asLogical());
  EXPECT_FALSE(writer.lockRecord(1));
  EXPECT_FALSE(reader.lockFile());

  DBUNLOCK();
  // A record held by the read-only peer keeps the writer's file lock out until the peer unlocks.
  EXPECT_TRUE(reader.lockRecord(4));
  EXPECT_FALSE(writer.lockFile());
  reader.unlock();
  EXPECT_TRUE(writer.lockFile());
  DBGOTO(Value::integer(2));
  // The writer's file lock refuses this table's record lock until the writer releases it.
  EXPECT_FALSE(RLOCK().asLogical());
  writer.unlock();
  EXPECT_TRUE(RLOCK().asLogical());
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace talvor
