// Opening the record's file on Windows. The file is made in the user's own
// directory with its default (the user's) access; as on POSIX systems, a
// symbolic link in its place is refused, since the record holds the token.
#include "recording.hpp"

#include "winhttp_text.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace ezu::host {

std::unique_ptr<Recorder> Recorder::create(const std::string& path, std::string& error) {
  // Opening the link itself rather than its target tells the two apart.
  HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = "cannot write " + path + ": " + describe_error(GetLastError());
    return nullptr;
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && tag.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
    CloseHandle(handle);
    error = "cannot write " + path + ": it is a symbolic link; give the record's own path";
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (file == nullptr) {
    error = "cannot write " + path;
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(handle);
    }
    return nullptr;
  }
  return std::unique_ptr<Recorder>(new Recorder(file));
}

}  // namespace ezu::host
