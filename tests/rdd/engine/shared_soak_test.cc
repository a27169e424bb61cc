// A soak of shared mode: four processes work on one shared table with two
// orders and a memo field for a few seconds: they append records, change key
// fields under record locks, and delete and recall records, each logging what it
// committed. Afterwards nothing is lost or duplicated against the logs, the
// header count and the file length agree, both orders pass the index checker
// and hold exactly the keys of the records, memo texts read back, and Debian's
// python3-dbfread reads the table. Only the engine's public operations are
// used, so the soak holds whatever emulates the sharing modes and locks.
// TALVOR_SOAK_SECONDS sets the length (default 3); 60 makes the full soak.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rdd/db_commands.h"
#include "rdd/dbfntx/ntx_check.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/table_ops.h"
#include "services/functions.h"
#include "services/runtime.h"
#include "support/scratch_folder_test.h"

namespace talvor {
namespace {

constexpr int kWorkers = 4;
const Value kTrue = Value::logical(true);
const Value kFalse = Value::logical(false);

// Fields: ID N(8), KEY C(8), SEQ N(8), NOTE M.
enum { kId = 1, kKey = 2, kSeq = 3, kNote = 4 };

std::string noteOf(long id, long seq) { return "note of " + std::to_string(id) + " at " + std::to_string(seq) + std::string(id % 700, '.'); }

std::string trimmed(const Value& v) {
  std::string s = v.asText();
  return s.erase(s.find_last_not_of(' ') + 1);
}

// One committed state of a record, as a worker logged it.
struct Committed {
  long id = 0;
  long seq = 0;
  std::string key;
  bool deleted = false;
};

// A worker's loop until the deadline; every state it commits goes to its log.
int work(int worker, double seconds) {
  rt().errorHandler = [](RuntimeError& e) -> ErrorAnswer {
    std::fprintf(stderr, "worker error: %s\n", e.messageLine().c_str());
    _exit(20);
  };
  DBUSEAREA(kFalse, Value(), Value::text("soak"), Value(), kTrue, kFalse);
  if (!USED().asLogical()) return 3;
  ORDLISTADD(Value::text("soakid"));
  ORDLISTADD(Value::text("soakkey"));
  std::ofstream log("log" + std::to_string(worker));
  std::mt19937 rng(static_cast<unsigned>(worker * 7919 + 1));
  auto randomKey = [&] {
    std::string k(8, 'A');
    for (char& c : k) c = static_cast<char>('A' + rng() % 6);
    return k;
  };
  auto record = [&](bool deleted) {
    log << static_cast<long>(FIELDGET(Value::integer(kId)).asDouble()) << ' '
        << static_cast<long>(FIELDGET(Value::integer(kSeq)).asDouble()) << ' '
        << trimmed(FIELDGET(Value::integer(kKey))) << ' ' << deleted << '\n'
        << std::flush;
  };
  long appended = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    const int action = static_cast<int>(rng() % 10);
    if (action < 3 || LASTREC().asDouble() == 0) {
      DBAPPEND();
      if (NETERR().asLogical()) return 4;
      const long id = (worker + 1) * 1000000L + ++appended;
      FIELDPUT(Value::integer(kId), Value::integer(id));
      FIELDPUT(Value::integer(kKey), Value::text(randomKey()));
      FIELDPUT(Value::integer(kSeq), Value::integer(1));
      FIELDPUT(Value::integer(kNote), Value::text(noteOf(id, 1)));
      DBCOMMIT();
      record(false);
      DBUNLOCK();
      continue;
    }
    // Change a record in record-number order, by its number.
    ORDSETFOCUS(Value::integer(0));
    DBGOTO(Value::integer(1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(LASTREC().asDouble()))));
    if (!RLOCK().asLogical()) continue;
    const long id = static_cast<long>(FIELDGET(Value::integer(kId)).asDouble());
    const long seq = static_cast<long>(FIELDGET(Value::integer(kSeq)).asDouble()) + 1;
    FIELDPUT(Value::integer(kSeq), Value::integer(seq));
    bool deleted = DELETED().asLogical();
    if (action < 7) {
      FIELDPUT(Value::integer(kKey), Value::text(randomKey()));
      FIELDPUT(Value::integer(kNote), Value::text(noteOf(id, seq)));
    } else {
      FIELDPUT(Value::integer(kNote), Value::text(noteOf(id, seq)));
      deleted ? DBRECALL() : DBDELETE();
      deleted = !deleted;
    }
    DBCOMMIT();
    record(deleted);
    DBUNLOCK();
    ORDSETFOCUS(Value::integer(1));
    DBSEEK(FIELDGET(Value::integer(kId)));  // a seek in the shared order under way
  }
  DBCLOSEAREA();
  return 0;
}

class SharedSoak : public ScratchFolderTest {};

TEST_F(SharedSoak, FourProcessesLoseNothingAndLeaveSoundOrders) {
  const char* setting = std::getenv("TALVOR_SOAK_SECONDS");
  const double seconds = setting ? std::atof(setting) : 3;
  DBCREATE(Value::text("soak"), Value::array({fieldRow("ID", "N", 8), fieldRow("KEY", "C", 8),
                                              fieldRow("SEQ", "N", 8), fieldRow("NOTE", "M", 10)}));
  DBUSEAREA(kFalse, Value(), Value::text("soak"), Value(), kFalse, kFalse);
  DBCREATEINDEX(Value::text("soakid"), Value::text("STR(ID,8)"));
  DBCREATEINDEX(Value::text("soakkey"), Value::text("KEY"));
  DBCLOSEAREA();

  std::vector<pid_t> workers;
  for (int w = 0; w < kWorkers; ++w) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      rt().reset();
      _exit(work(w, seconds));
    }
    workers.push_back(pid);
  }
  for (pid_t pid : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
  }

  // The last state of every record by its logs (the highest SEQ wins).
  std::map<long, Committed> expected;
  std::size_t commits = 0;
  for (int w = 0; w < kWorkers; ++w) {
    std::ifstream in("log" + std::to_string(w));
    Committed c;
    while (in >> c.id >> c.seq >> c.key >> c.deleted) {
      ++commits;
      Committed& last = expected[c.id];
      if (c.seq > last.seq) last = c;
    }
  }
  ASSERT_GT(expected.size(), 20u);

  DBUSEAREA(kFalse, Value(), Value::text("soak"), Value(), kFalse, kFalse);
  const std::size_t records = static_cast<std::size_t>(LASTREC().asDouble());
  std::set<long> seen;
  std::multiset<std::pair<uint32_t, std::string>> idKeys, keyKeys;
  std::size_t live = 0;
  for (std::size_t r = 1; r <= records; ++r) {
    DBGOTO(Value::integer(static_cast<int64_t>(r)));
    const long id = static_cast<long>(FIELDGET(Value::integer(kId)).asDouble());
    SCOPED_TRACE("record " + std::to_string(r) + ", id " + std::to_string(id));
    EXPECT_TRUE(seen.insert(id).second) << "duplicated";
    auto it = expected.find(id);
    ASSERT_NE(it, expected.end()) << "a record no worker committed";
    const long seq = static_cast<long>(FIELDGET(Value::integer(kSeq)).asDouble());
    EXPECT_EQ(seq, it->second.seq);
    EXPECT_EQ(trimmed(FIELDGET(Value::integer(kKey))), it->second.key);
    EXPECT_EQ(DELETED().asLogical(), it->second.deleted);
    EXPECT_EQ(FIELDGET(Value::integer(kNote)).asText(), noteOf(id, seq));
    idKeys.insert({static_cast<uint32_t>(r), STR(Value::integer(id), Value::integer(8)).asText()});
    keyKeys.insert({static_cast<uint32_t>(r), FIELDGET(Value::integer(kKey)).asText()});
    live += DELETED().asLogical() ? 0 : 1;
  }
  EXPECT_EQ(seen.size(), expected.size()) << "records lost";
  DBCLOSEAREA();

  const std::string table = fileBytes("soak.dbf");
  const uint32_t headerLength = uint32_t(uint8_t(table[8])) | uint32_t(uint8_t(table[9])) << 8;
  const uint32_t recordLength = uint32_t(uint8_t(table[10])) | uint32_t(uint8_t(table[11])) << 8;
  EXPECT_EQ(u32At(table, 4), records);
  EXPECT_EQ((table.size() - headerLength) / recordLength, records);

  for (const auto& [file, keys] : {std::pair{"soakid.ntx", &idKeys}, std::pair{"soakkey.ntx", &keyKeys}}) {
    SCOPED_TRACE(file);
    std::unique_ptr<File> f = fileSystem().open(file, fmode::Read | fmode::ShareDenyNone);
    ASSERT_TRUE(f);
    std::multiset<std::pair<uint32_t, std::string>> inOrder;
    const ntx::NtxCheckReport report = ntx::checkNtx(*f, [&](uint32_t record, const uint8_t* key, int width) {
      inOrder.insert({record, std::string(reinterpret_cast<const char*>(key), static_cast<std::size_t>(width))});
    });
    EXPECT_TRUE(report.ok) << (report.damage.empty() ? "" : report.damage.front());
    EXPECT_TRUE(inOrder == *keys) << inOrder.size() << " keys for " << keys->size() << " records";
  }

  const std::string read =
      "/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('soak.dbf'); "
      "rows = list(t); print(len(rows), sum(1 for r in rows if r['NOTE'].startswith('note of')))\" > dbfread.txt";
  ASSERT_EQ(std::system(read.c_str()), 0);
  std::istringstream answer(fileBytes("dbfread.txt"));
  std::size_t rows = 0, notes = 0;
  answer >> rows >> notes;
  EXPECT_EQ(rows, live);
  EXPECT_EQ(notes, live);

  std::cout << "shared soak: " << kWorkers << " processes, " << seconds << " s, " << commits << " commits, "
            << records << " records (" << live << " not deleted); nothing lost or duplicated, both orders sound\n";
}

}  // namespace
}  // namespace talvor
