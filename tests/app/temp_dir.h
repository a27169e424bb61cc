// A fresh directory that is the current directory while the object lives.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace talvor {

// Holds a directory made by mkdtemp and makes it the process's current directory until
// destruction, then restores the previous one and deletes the folder with its contents.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvor-app-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX of the buffer in place, which is why the pattern is a
    // mutable string passed by data().
    path_ = mkdtemp(pattern.data());
    // Saved before the change so that the destructor can go back to it.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScopedTempDir() {
    // The error_code overloads keep the destructor from throwing; the directory is left before it
    // is removed.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Every file of the folder with its bytes, the files named in `besides` aside.
  std::map<std::string, std::string> files(std::initializer_list<std::string> besides = {"out.txt", "err.txt"}) const {
    std::map<std::string, std::string> all;
    // Lists only the folder's own entries, not those of subfolders; the map keeps the names
    // sorted.
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      bool skipped = false;
      // A plain scan of `besides`; with the default, out.txt and err.txt are left out.
      for (const auto& b : besides) skipped = skipped || name == b;
      if (!skipped) all[name] = read(name);
    }
    return all;
  }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace talvor
