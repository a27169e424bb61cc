// The library's tables of the demo data set: the import leaves them as they
// are, and every table that indexdef defines opens by its alias afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "app/temp_dir.h"
#include "gui/recording_backend.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "rdd/dbfntx/ntx_check.h"
#include "rdd/dbfntx/order_commands.h"
#include "rdd/file_system.h"
#include "services/conversions.h"
#include "services/runtime.h"
#include "util/table_opener.h"

namespace talvor {
namespace {

// Takes the name up to its first dot as the base, so "uom.ntx" gives "uom" and a name without a
// dot is kept whole; a base matches if it is one of the eight tables or starts with "tvnote", such
// as "tvnote2".
bool isLibraryFile(const std::string& name) {
  static const std::set<std::string> tables = {"indexdef", "semaphor", "printdef", "tvnote",
                                               "itype",    "uom",      "uomnopk",  "craneloc"};
  const std::string base = name.substr(0, name.find('.'));
  return tables.count(base) || base.rfind("tvnote", 0) == 0;
}

TEST(LibraryTablesInDemo, TheImportLeavesThemAndEveryAliasOpens) {
  ScopedTempDir dir;
  // Runs the command in a shell inside the temporary folder and gives its exit code, or -1 when
  // the shell did not exit normally.
  auto run = [&](const std::string& command) {
    const int status = std::system(("cd '" + dir.path() + "' && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run("'" TALVOR_BINARY_DIR "/tools/talvor-demo' . --rows 5 >/dev/null"), 0);
  // Byte snapshot of every library file the demo wrote, keyed by file name.
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (isLibraryFile(entry.path().filename().string()))
      before[entry.path().filename().string()] = dir.read(entry.path().filename().string());
  ASSERT_EQ(before.size(), 25u);  // 8 tables, tvnote's memo file, 16 index files
  ASSERT_EQ(run("TALVOR_UI=none '" TALVOR_BINARY_DIR "/tools/talvor-import' </dev/null >/dev/null 2>&1"), 0);
  for (const auto& [name, bytes] : before) EXPECT_TRUE(dir.read(name) == bytes) << name;

  rt().reset();
  auto backend = std::make_unique<RecordingBackend>();
  RecordingBackend* shown = backend.get();
  useUiBackend(std::move(backend));
  std::vector<std::string> aliases;
  DBUSEAREA(Value::logical(false), Value(), Value::text("indexdef"), Value(), Value::logical(true));
  // Field 1 of indexdef holds the alias, trimmed of its padding; only a change from the previous
  // row adds an entry, so adjacent rows of one alias yield it once.
  for (DBGOTOP(); !EOF_().asLogical(); DBSKIP()) {
    const std::string alias = trimRight(FIELDGET(Value::integer(1)).asText());
    if (aliases.empty() || aliases.back() != alias) aliases.push_back(alias);
  }
  DBCLOSEALL();
  for (const auto& alias : aliases) {
    EXPECT_TRUE(OPNALIAS(Value::text(alias), Value::logical(false)).asLogical()) << alias;
    // TVNOTE must have seven orders, any other alias one or none depending on whether order 1 has
    // a name; order orders + 1 must then be unnamed and order orders named, e.g. TVNOTE needs
    // ORDNAME(7) set and ORDNAME(8) empty.
    const int orders = alias == "TVNOTE" ? 7 : !ORDNAME(Value::integer(1)).asText().empty();
    EXPECT_EQ(ORDNAME(Value::integer(orders + 1)).asText(), "") << alias;
    if (orders) {
      EXPECT_NE(ORDNAME(Value::integer(orders)).asText(), "") << alias;
    }
  }
  // No alert reached the recording backend while the aliases opened.
  EXPECT_TRUE(shown->eventsStartingWith("alert").empty());
  DBCLOSEALL();
  // With all areas closed, each .ntx file in the snapshot is read through the file system and must
  // pass the structural check.
  for (const auto& [name, bytes] : before) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".ntx") continue;
    auto file = fileSystem().open(dir.path() + "/" + name, fmode::Read | fmode::ShareDenyNone);
    ASSERT_TRUE(file);
    EXPECT_TRUE(ntx::checkNtx(*file).ok) << name;
    file->close();
  }
  rt().reset();
}

}  // namespace
}  // namespace talvor
