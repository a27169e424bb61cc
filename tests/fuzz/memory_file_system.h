// A file system in memory for the fuzz targets: files are byte vectors shared by
// every open of a name, names compare without regard to case, locks always
// succeed, and no file may grow beyond a size limit (a write past it is short
// and reports a full disk), so that a damaged header cannot make a target ask
// for gigabytes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rdd/file_system.h"

namespace talvor::fuzz {

class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr uint64_t kSizeLimit = 16u << 20;

  std::unique_ptr<File> open(const std::string& name, int mode) override;
  std::unique_ptr<File> create(const std::string& name) override;
  bool remove(const std::string& name) override;
  bool exists(const std::string& pattern) override;
  std::string resolve(const std::string& name) override;

  // Puts a file in place (replacing one of the same name).
  void put(const std::string& name, std::vector<uint8_t> bytes);
  void put(const std::string& name, const uint8_t* data, std::size_t size) {
    put(name, std::vector<uint8_t>(data, data + size));
  }
  // The bytes of a file, or null.
  std::vector<uint8_t>* bytes(const std::string& name);

 private:
  static std::string key(const std::string& name);
  std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> files_;
};

// Installs a fresh memory file system and a clean run-time for one input, with
// an error handler that answers every error with its default; undoes both when
// it goes.
class FuzzScope {
 public:
  FuzzScope();
  ~FuzzScope();
  FuzzScope(const FuzzScope&) = delete;
  FuzzScope& operator=(const FuzzScope&) = delete;
  MemoryFileSystem& files() { return files_; }

 private:
  MemoryFileSystem files_;
};

}  // namespace talvor::fuzz
