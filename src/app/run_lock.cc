#include "app/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvor {

namespace {

bool lockWhole(int fd, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0)
    if (errno != EINTR) return false;
  return true;
}

// True when `fd` is still the file that the name refers to: a run that ends
// removes the file while it holds the lock, so a lock taken on a file that has
// meanwhile been removed (or replaced) proves nothing and is taken again.
bool stillNamed(int fd, const char* name) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::stat(name, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

RunLock::~RunLock() { release(); }

RunLock::Outcome RunLock::acquire() {
  for (;;) {
    const int fd = ::open(kFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
    if (fd < 0) {
      reason_ = std::string(kFileName) + ": " + std::strerror(errno);
      return Outcome::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      reason_ = std::string(kFileName) + ": not a regular file";
      ::close(fd);
      return Outcome::Failed;
    }
    if (!lockWhole(fd, F_WRLCK)) {
      const int e = errno;
      ::close(fd);
      if (e == EAGAIN || e == EACCES) return Outcome::Busy;
      reason_ = std::string(kFileName) + ": " + std::strerror(e);
      return Outcome::Failed;
    }
    if (stillNamed(fd, kFileName)) {
      fd_ = fd;
      return Outcome::Held;
    }
    ::close(fd);
  }
}

void RunLock::release() {
  if (fd_ < 0) return;
  ::unlink(kFileName);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace talvor
