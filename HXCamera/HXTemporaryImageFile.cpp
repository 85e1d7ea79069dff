// HXCamera/HXTemporaryImageFile.cpp — see HXTemporaryImageFile.h.
#include "HXCamera/HXTemporaryImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "HXCamera/Quadrilateral.h"
#include "platform/foundation/AppHome.h"

// Stores a photo in two phases: the bytes go into a uniquely named hidden file, and once they are
// flushed that file is hard-linked under its timestamp name and the hidden name is removed. Exits
// through `failure` pair the error with the first intended URL. On success the URL is the name
// really taken, which can differ from it.
std::pair<URL, Result<void>> writeNewTemporaryImageFile(const std::vector<std::uint8_t>& bytes, std::optional<double> atSeconds) {
  std::string folder = AppHome::temporaryDirectory().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  double seconds = atSeconds ? *atSeconds : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto nameFor = [&](double t) { return folder + "skanvo_img_" + shortestDecimal(t) + ".jpeg"; };
  URL intended = URL::fileURLWithPath(nameFor(seconds));
  auto failure = [&](const std::string& what, int err) {
    return std::pair<URL, Result<void>>(
        intended, NSError(kSKCocoaErrorDomain, NSFileWriteUnknownError,
                          "The photo could not be saved (" + what + ": " + std::strerror(err) + ")."));
  };

  // mkstemp replaces the X's in this string in place, so `hidden` holds the real path afterwards.
  // It lies in the target folder because a hard link cannot cross file systems.
  std::string hidden = folder + ".skanvo_img_XXXXXX";
  int fd = ::mkstemp(hidden.data());
  if (fd < 0) return failure("create", errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is copied before close and unlink can overwrite it; a write of zero bytes sets no
      // errno and is reported as EIO.
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(hidden.c_str());
      return failure("write", err);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(hidden.c_str());
    return failure("flush", err);
  }
  // link() refuses an existing name, so two photos never share a file.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string target = nameFor(seconds);
    if (::link(hidden.c_str(), target.c_str()) == 0) {
      ::unlink(hidden.c_str());
      return {URL::fileURLWithPath(target), Result<void>()};
    }
    if (errno != EEXIST) {
      int err = errno;
      ::unlink(hidden.c_str());
      return failure("name", err);
    }
    // Near 1.7e9 seconds neighbouring doubles lie about 2.4e-7 apart, so even 1000 tries shift the
    // time by less than a millisecond.
    seconds = std::nextafter(seconds, INFINITY);
  }
  ::unlink(hidden.c_str());
  return failure("name", EEXIST);
}

