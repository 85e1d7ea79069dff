// platform/imageio/FileIO.cpp — whole-file reads and atomic writes for image files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/NSFileManager.h"
#include "platform/imageio/ImageIO.h"

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

NSError ioError(long code, const std::string& what, const std::string& path, int err) {
  return NSError(kSKImageIOErrorDomain, code, what + " \"" + path + "\": " + std::strerror(err));
}

}  // namespace

Result<std::vector<uint8_t>> SKReadFile(const std::string& path) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return ioError(SKImageIOUnreadable, "Could not open", path, errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return ioError(SKImageIOUnreadable, "Could not read", path, errno);
  if (!S_ISREG(st.st_mode)) return ioError(SKImageIOUnreadable, "Not a file:", path, EISDIR);
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ioError(SKImageIOUnreadable, "Could not read", path, errno);
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  return data;
}

Result<void> SKWriteFileAtomically(const std::string& path, const uint8_t* data, size_t length) {
  auto written = NSFileManager::writeDataAtomically(path, std::string_view(reinterpret_cast<const char*>(data), length));
  if (!written) return NSError(kSKImageIOErrorDomain, SKImageIOWriteFailed, written.error().message);
  return {};
}
