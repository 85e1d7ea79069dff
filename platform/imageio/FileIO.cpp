// platform/imageio/FileIO.cpp — whole-file reads and atomic writes for image files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/imageio/ImageIO.h"
#include "platform/security/SKConfig.h"

namespace {

// Closes the descriptor on every way out of the scope, early error returns included; −1 means that
// none was opened.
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

std::uint64_t SKMaxImageFileBytes() {
  auto text = SKConfig::stringForKey("image.maxFileBytes");
  // An unset or empty value takes the default silently; only an unusable one is logged.
  if (!text || text->empty()) return kSKDefaultMaxImageFileBytes;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be the number: "10MB" parses as 10 but stops at the M and is refused. A
  // sign, a leading space or a value over 64 bits is refused too, as is 0.
  if (ec != std::errc() || end != text->data() + text->size() || value == 0) {
    SK_LOG_WARN("configuration value image.maxFileBytes is not a positive whole number; using {}",
                kSKDefaultMaxImageFileBytes);
    return kSKDefaultMaxImageFileBytes;
  }
  return value;
}

Result<std::vector<uint8_t>> SKReadFile(const std::string& path) {
  Fd f;
  // O_NONBLOCK: opening a FIFO or a device must not wait for a writer; the type is checked next.
  f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (f.fd < 0) return ioError(SKImageIOUnreadable, "Could not open", path, errno);
  struct stat st {};
  // Asks about the open descriptor, not the path, so the type and size belong to the file that is
  // read even if the path is replaced meanwhile.
  if (::fstat(f.fd, &st) != 0) return ioError(SKImageIOUnreadable, "Could not read", path, errno);
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)                           ? "a folder"
                       : S_ISFIFO(st.st_mode)                        ? "a pipe"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISSOCK(st.st_mode)                        ? "a socket"
                                                                     : "not a regular file";
    return NSError(kSKImageIOErrorDomain, SKImageIOUnreadable,
                   "\"" + path + "\" is " + kind + ", not an image file");
  }
  // Read once, so both size checks and the error message use the same number.
  const std::uint64_t limit = SKMaxImageFileBytes();
  auto tooLarge = [&] {
    return NSError(kSKImageIOErrorDomain, SKImageIOTooLarge,
                   "\"" + path + "\" is larger than " + std::to_string(limit) +
                       " bytes, the most an image file may have (configuration: image.maxFileBytes)");
  };
  // Comes before the reserve, which is thus never larger than the limit.
  if (static_cast<std::uint64_t>(st.st_size) > limit) return tooLarge();
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal has transferred nothing and is simply repeated.
      if (errno == EINTR) continue;
      return ioError(SKImageIOUnreadable, "Could not read", path, errno);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (static_cast<std::uint64_t>(n) > limit - data.size()) return tooLarge();
    data.insert(data.end(), buf, buf + n);
  }
  return data;
}

Result<void> SKWriteFileAtomically(const std::string& path, const uint8_t* data, size_t length) {
  // The view carries an explicit length, so zero bytes inside the image data do not end it.
  auto written = NSFileManager::writeDataAtomically(path, std::string_view(reinterpret_cast<const char*>(data), length));
  // The file manager's message is kept, but its domain and code are replaced, so callers see only
  // image I/O errors.
  if (!written) return NSError(kSKImageIOErrorDomain, SKImageIOWriteFailed, written.error().message);
  return {};
}

// Maps errors exactly as SKWriteFileAtomically does; only the file manager call differs, so keep
// the two in step.
Result<void> SKWriteScratchFileAtomically(const std::string& path, const uint8_t* data, size_t length) {
  auto written =
      NSFileManager::writeScratchDataAtomically(path, std::string_view(reinterpret_cast<const char*>(data), length));
  if (!written) return NSError(kSKImageIOErrorDomain, SKImageIOWriteFailed, written.error().message);
  return {};
}
