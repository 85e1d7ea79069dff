// platform/imageio/FileIO.cpp — whole-file reads and atomic writes for image files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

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
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name = target.filename().string();
  name.insert(name.begin(), '.');
  name.append(".XXXXXX");
  std::string tmpl = (folder / name).string();
  Fd f;
  f.fd = ::mkstemp(tmpl.data());
  if (f.fd < 0) return ioError(SKImageIOWriteFailed, "Could not write", path, errno);
  auto fail = [&](int err) -> Result<void> {
    ::unlink(tmpl.c_str());
    return ioError(SKImageIOWriteFailed, "Could not write", path, err);
  };
  // mkstemp makes 0600; a replaced file keeps its mode, a new one gets the usual 0644.
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (::fchmod(f.fd, mode) != 0) return fail(errno);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(f.fd, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(f.fd) != 0) return fail(errno);
  if (::close(f.fd) != 0) {
    f.fd = -1;
    return fail(errno);
  }
  f.fd = -1;
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(errno);
  Fd dir;
  dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) ::fsync(dir.fd);  // the rename is durable once the folder is flushed
  return {};
}
