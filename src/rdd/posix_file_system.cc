// The file system over POSIX calls. Byte-range locks are open-file-description
// locks, which belong to the open file as the operating system's locks do on
// the system these tables come from (a lock survives other descriptors of the
// file being closed, and two opens in one process do not share locks). Sharing
// modes are such locks too, in a range of their own (lock_layout.h). Names are
// found without regard to case, and errno values are reported as Windows error
// numbers.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "rdd/file_system.h"
#include "rdd/lock_layout.h"
#include "services/text.h"

namespace talvor {

int windowsErrorFromErrno(int e) {
  struct Pair {
    int errnoValue;
    int windowsCode;
  };
  static const Pair table[] = {
      {ENOENT, oserr::FileNotFound},   {ENOTDIR, oserr::PathNotFound},
      {EACCES, oserr::AccessDenied},   {EPERM, oserr::AccessDenied},
      {EISDIR, oserr::AccessDenied},   {EEXIST, oserr::AccessDenied},
      {EMFILE, oserr::TooManyOpen},    {ENFILE, oserr::TooManyOpen},
      {EBADF, oserr::InvalidHandle},   {EAGAIN, oserr::LockViolation},
      {EDEADLK, oserr::LockViolation}, {ENOSPC, oserr::DiskFull},
      {EDQUOT, oserr::DiskFull},       {EFBIG, oserr::DiskFull},
      {EROFS, 19},                     {EIO, 29},
      {ENOLCK, 36},  // no locks available: too many files opened for sharing
      {EINVAL, 87},                    {ENAMETOOLONG, 206},
      {ETXTBSY, oserr::SharingViolation}, {ENXIO, oserr::NotSupported},
  };
  for (const Pair& p : table)
    if (p.errnoValue == e) return p.windowsCode;
  return e == 0 ? 0 : 31;  // 31: a device does not function
}

namespace {

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case, or "".
std::string findEntryIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (equalsIgnoreCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string withSlashes(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

void splitPath(const std::string& path, std::string& dir, std::string& base) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    base = path;
  } else {
    dir = path.substr(0, slash + 1);
    base = path.substr(slash + 1);
  }
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, int access)
      : fd_(fd), readable_(access != fmode::Write), writable_(access != fmode::Read) {}
  ~PosixFile() override { close(); }

  int64_t readAt(uint64_t offset, void* buf, std::size_t n) override {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail();
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    setLastError(0);
    return static_cast<int64_t>(done);
  }

  int64_t writeAt(uint64_t offset, const void* buf, std::size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      ssize_t put = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        if (done == 0) return fail();
        setLastError(windowsErrorFromErrno(errno));
        return static_cast<int64_t>(done);
      }
      done += static_cast<std::size_t>(put);
    }
    startWriteBackEvery(done);
    setLastError(0);
    return static_cast<int64_t>(done);
  }

  bool truncate(uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return failed();
    setLastError(0);
    return true;
  }

  int64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return fail();
    setLastError(0);
    return static_cast<int64_t>(st.st_size);
  }

  // A descriptor opened for reading only cannot hold a write lock, and one opened
  // for writing only cannot hold a read lock. An exclusive lock on a read-only
  // descriptor is therefore a read lock that is kept only when no other open file
  // holds any lock over the range (lockAloneReading); a shared lock on a
  // write-only descriptor is taken as an exclusive one.
  bool lock(const LockRequest& r) override {
    const locks::ByteRange range{r.offset, r.length};
    bool ok;
    if (r.unlock)
      ok = setLock(F_UNLCK, range, false);
    else if (r.shared && readable_)
      ok = setLock(F_RDLCK, range, r.wait);
    else if (writable_)
      ok = setLock(F_WRLCK, range, r.wait);
    else
      ok = lockAloneReading(range, r.wait);
    if (ok) setLastError(0);
    return ok;
  }

  // Takes the sharing mode of the open (lock_layout.h): false with the last
  // error 33 when another open refuses it.
  bool holdSharingMode(bool exclusive) {
    if (exclusive) return lock({locks::kExclusiveOpen.offset, locks::kExclusiveOpen.length, false, false, false});
    if (!lock({locks::kSharedOpen.offset, locks::kSharedOpen.length, false, true, false})) return false;
    bool marked = false;
    if (heldByAnother(locks::kExclusiveMark, marked) && !marked) return true;
    const int code = marked ? oserr::LockViolation : lastError();
    setLock(F_UNLCK, locks::kSharedOpen, false);
    setLastError(code);
    return false;
  }

  bool commit() override {
    if (::fsync(fd_) != 0) return failed();
    setLastError(0);
    return true;
  }

  bool close() override {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);  // also drops every lock of this open file
    fd_ = -1;
    if (rc != 0) return failed();
    return true;
  }

 private:
  // Large tables are written far faster than a disk takes them, and a written
  // file is committed when it is closed. Handing the written pages to the disk
  // every few megabytes, without waiting for them, lets the disk work while the
  // program goes on, so that the commit finds little left to do. Which bytes
  // reach the file, and when a commit returns, stay the same.
  static constexpr std::size_t kWriteBackStep = 8u << 20;
  void startWriteBackEvery(std::size_t written) {
    unsentBytes_ += written;
    if (unsentBytes_ < kWriteBackStep) return;
    unsentBytes_ = 0;
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  std::size_t unsentBytes_ = 0;

  int64_t fail() {
    setLastError(windowsErrorFromErrno(errno));
    return -1;
  }
  bool failed() {
    fail();
    return false;
  }

  // One fcntl lock request; a refusal because of another open file's lock
  // leaves the last error 33.
  bool setLock(short type, locks::ByteRange range, bool wait) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(range.offset);
    fl.l_len = static_cast<off_t>(range.length);
    while (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      setLastError(errno == EAGAIN || errno == EACCES ? oserr::LockViolation : windowsErrorFromErrno(errno));
      return false;
    }
    return true;
  }

  // Whether another open file holds a lock of any kind over part of the range.
  bool heldByAnother(locks::ByteRange range, bool& held) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(range.offset);
    fl.l_len = static_cast<off_t>(range.length);
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return failed();
    held = fl.l_type != F_UNLCK;
    return true;
  }

  // An exclusive lock for a read-only descriptor: a read lock (which no write
  // lock of another open file can meet), kept when no other open file holds a
  // lock over the range after it was granted. Two such openers racing may both
  // give way, never both keep it. Waiting polls with growing pauses.
  bool lockAloneReading(locks::ByteRange range, bool wait) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      if (!setLock(F_RDLCK, range, wait)) return false;
      bool others = false;
      if (heldByAnother(range, others) && !others) return true;
      const int code = others ? oserr::LockViolation : lastError();
      setLock(F_UNLCK, range, false);
      setLastError(code);
      if (!others || !wait) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }

  int fd_;
  bool readable_;
  bool writable_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> open(const std::string& name, int mode) override {
    std::string path = resolve(name);
    int access = mode & 3;
    int flags = access == fmode::Read ? O_RDONLY : access == fmode::Write ? O_WRONLY : O_RDWR;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failOpen(path);
    if (!keepRegularFile(fd)) return nullptr;
    auto file = std::make_unique<PosixFile>(fd, access);
    if (!file->holdSharingMode((mode & 0x70) == fmode::ShareExclusive)) return refuseSharing(*file);
    file->setName(std::move(path));
    setLastError(0);
    return file;
  }

  std::unique_ptr<File> create(const std::string& name) override {
    std::string path = resolve(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return failOpen(path);
    if (!keepRegularFile(fd)) return nullptr;
    auto file = std::make_unique<PosixFile>(fd, fmode::ReadWrite);
    if (!file->holdSharingMode(true)) return refuseSharing(*file);
    if (!file->truncate(0)) {
      setLastError(file->lastError());
      return nullptr;
    }
    file->setName(std::move(path));
    setLastError(0);
    return file;
  }

  bool remove(const std::string& name) override {
    std::string path = resolve(name);
    if (::unlink(path.c_str()) != 0) {
      setLastError(windowsErrorFromErrno(errno));
      return false;
    }
    setLastError(0);
    return true;
  }

  bool exists(const std::string& pattern) override {
    std::string path = withSlashes(pattern);
    std::string dir, base;
    splitPath(path, dir, base);
    if (base.find_first_of("*?") == std::string::npos) return isRegularFile(resolve(path));
    std::string folder = dir.empty() ? std::string(".") : resolve(dir);
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
      if (::fnmatch(base.c_str(), e->d_name, FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
      if (isRegularFile(folder + "/" + e->d_name)) {
        found = true;
        break;
      }
    }
    ::closedir(d);
    return found;
  }

  std::string resolve(const std::string& name) override {
    std::string path = withSlashes(name);
    if (path.empty() || pathExists(path)) return path;
    // Resolve component by component so that any folder may differ in case too.
    std::string done;
    std::size_t start = 0;
    if (path[0] == '/') {
      done = "/";
      start = 1;
    }
    while (start <= path.size()) {
      std::size_t slash = path.find('/', start);
      std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (!part.empty() && part != "." && part != "..") {
        std::string candidate = done + part;
        if (!pathExists(candidate)) {
          std::string match = findEntryIgnoringCase(done, part);
          if (match.empty()) return done + path.substr(start);  // a new name: used as given
          candidate = done + match;
        }
        done = candidate;
      } else {
        done += part;
      }
      if (slash == std::string::npos) break;
      done += '/';
      start = slash + 1;
    }
    return done;
  }

 private:
  // Tables, memos, indexes and exports are regular files. Anything else (a named
  // pipe, a device, a socket) is refused: opened without blocking, so that a pipe
  // with no writer cannot hold the program in its open, then closed again. For a
  // regular file the descriptor goes back to blocking I/O.
  bool keepRegularFile(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      setLastError(oserr::NotSupported);
      return false;
    }
    ::fcntl(fd, F_SETFL, 0);  // of the status flags it sets, only O_NONBLOCK was on
    return true;
  }

  // Another open's sharing mode refused this one: the sharing violation, 32.
  std::unique_ptr<File> refuseSharing(const File& file) {
    const int code = file.lastError();
    setLastError(code == oserr::LockViolation ? oserr::SharingViolation : code);
    return nullptr;
  }

  std::unique_ptr<File> failOpen(const std::string& path) {
    int code = windowsErrorFromErrno(errno);
    if (code == oserr::FileNotFound) {
      std::string dir, base;
      splitPath(path, dir, base);
      if (!dir.empty() && !pathExists(dir)) code = oserr::PathNotFound;
    }
    setLastError(code);
    return nullptr;
  }
};

}  // namespace

FileSystem& posixFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace talvor
