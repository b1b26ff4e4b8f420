// Opening the record's file on POSIX systems: only the user may read it, for
// it holds the token.
#include "recording.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ezu::host {
namespace {

// An existing file keeps its mode through O_TRUNC: restrict it as well. A
// device or a pipe (say /dev/null, or a reader's FIFO) is written but not
// changed: its mode belongs to the system or to whoever made it.
bool restrict_regular_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  return !S_ISREG(info.st_mode) || ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
}

}  // namespace

std::unique_ptr<Recorder> Recorder::create(const std::string& path, std::string& error) {
  // A symbolic link is refused: the record holds the token, and a link
  // planted in its place would send it elsewhere.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
  if (fd < 0 && errno == ELOOP) {
    error = "cannot write " + path + ": it is a symbolic link; give the record's own path";
    return nullptr;
  }
  std::FILE* file = fd < 0 || !restrict_regular_file(fd) ? nullptr : ::fdopen(fd, "w");
  if (file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Recorder>(new Recorder(file));
}

}  // namespace ezu::host
