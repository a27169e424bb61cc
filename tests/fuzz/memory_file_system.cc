/*
 * Keeps table files in memory for the fuzz targets: a map from a normalized name key to a shared
 * byte vector, where every open of a name gets a MemoryFile over the same vector, so bytes written
 * through one handle are seen by every other handle and by bytes(). Writes and truncation stop at
 * kSizeLimit and report a full disk. FuzzScope resets the run-time before it installs this file
 * system. On the way out it closes every work area while the memory files are still installed,
 * then resets the run-time and uninstalls them.
 */
#include "fuzz/memory_file_system.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>

#include "gui/none_backend.h"
#include "gui/ui.h"
#include "rdd/db_commands.h"
#include "services/runtime.h"
#include "services/text.h"

namespace talvor::fuzz {

namespace {

class MemoryFile final : public File {
 public:
  explicit MemoryFile(std::shared_ptr<std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}

  int64_t readAt(uint64_t offset, void* buf, std::size_t n) override {
    setLastError(0);
    // A read at or past the end gives zero bytes with no error set.
    if (offset >= bytes_->size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, bytes_->size() - offset);
    if (got > 0) std::memcpy(buf, bytes_->data() + offset, got);
    return static_cast<int64_t>(got);
  }
  int64_t writeAt(uint64_t offset, const void* buf, std::size_t n) override {
    // A write that starts at or past the limit writes nothing and returns -1, or 0 for an empty
    // write.
    if (offset >= MemoryFileSystem::kSizeLimit) {
      setLastError(oserr::DiskFull);
      return n == 0 ? 0 : -1;
    }
    // A write that crosses the limit is cut short: at offset kSizeLimit - 4 with n = 10, fits is
    // 4, so 4 is returned with DiskFull set.
    const std::size_t fits = std::min<uint64_t>(n, MemoryFileSystem::kSizeLimit - offset);
    // Growing by resize fills any gap between the old end and the offset with zero bytes.
    if (bytes_->size() < offset + fits) bytes_->resize(offset + fits);
    if (fits > 0) std::memcpy(bytes_->data() + offset, buf, fits);
    setLastError(fits < n ? oserr::DiskFull : 0);
    return static_cast<int64_t>(fits);
  }
  bool truncate(uint64_t size) override {
    if (size > MemoryFileSystem::kSizeLimit) {
      setLastError(oserr::DiskFull);
      return false;
    }
    // Can also grow the file, with zero bytes.
    bytes_->resize(size);
    setLastError(0);
    return true;
  }
  int64_t size() override { return static_cast<int64_t>(bytes_->size()); }
  // Locks, commits and closes do nothing and report success.
  bool lock(const LockRequest&) override { return true; }
  bool commit() override { return true; }
  bool close() override { return true; }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

}  // namespace

// Uppercases ASCII letters, turns backslashes into slashes and drops one leading "./": ".\\t.dbf"
// becomes "T.DBF", so names match regardless of case and separator.
std::string MemoryFileSystem::key(const std::string& name) {
  std::string k = upperAscii(name);
  for (char& c : k)
    if (c == '\\') c = '/';
  if (k.rfind("./", 0) == 0) k.erase(0, 2);
  return k;
}

std::unique_ptr<File> MemoryFileSystem::open(const std::string& name, int) {
  auto it = files_.find(key(name));
  if (it == files_.end()) {
    setLastError(oserr::FileNotFound);
    return nullptr;
  }
  setLastError(0);
  // The new handle shares the stored vector rather than taking a copy.
  return std::make_unique<MemoryFile>(it->second);
}

std::unique_ptr<File> MemoryFileSystem::create(const std::string& name) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  // Replaces any existing entry with an empty vector; handles opened before keep the old vector.
  files_[key(name)] = bytes;
  setLastError(0);
  return std::make_unique<MemoryFile>(bytes);
}

bool MemoryFileSystem::remove(const std::string& name) {
  const bool found = files_.erase(key(name)) > 0;
  setLastError(found ? 0 : oserr::FileNotFound);
  return found;
}

bool MemoryFileSystem::exists(const std::string& pattern) {
  const std::string p = key(pattern);
  for (const auto& [name, bytes] : files_)
    if (::fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  return false;
}

// Only separators change here; case and a leading "./" stay as given.
std::string MemoryFileSystem::resolve(const std::string& name) {
  std::string path = name;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void MemoryFileSystem::put(const std::string& name, std::vector<uint8_t> bytes) {
  files_[key(name)] = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}

std::vector<uint8_t>* MemoryFileSystem::bytes(const std::string& name) {
  auto it = files_.find(key(name));
  // The pointer stays valid while the entry lives; put or create on the same name replaces it.
  return it == files_.end() ? nullptr : it->second.get();
}

FuzzScope::FuzzScope() {
  rt().reset();
  rt().errorHandler = [](RuntimeError& e) {
    // Division by zero yields 0 so that evaluation goes on; every other error takes its default
    // answer.
    if (e.genCode == gen::ZeroDivisor) return ErrorAnswer{Answer::Substitute, Value::integer(0)};
    return ErrorAnswer{Answer::Default, {}};
  };
  setFileSystem(&files_);
  useUiBackend(std::make_unique<NoneBackend>());
}

FuzzScope::~FuzzScope() {
  DBCLOSEALL();
  rt().reset();
  setFileSystem(nullptr);
}

}  // namespace talvor::fuzz
