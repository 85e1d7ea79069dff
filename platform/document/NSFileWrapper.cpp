#include "platform/document/NSFileWrapper.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <liburing.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/SKFileSyscalls.h"

namespace fs = std::filesystem;

namespace {

NSError fileError(const char* action, const fs::path& path, int err) {
  if (err == ENOENT) {
    return NSError(kSKCocoaErrorDomain, NSFileNoSuchFileError,
                   std::string("Could not ") + action + " \"" + path.string() + "\": no such file");
  }
  if (err == EEXIST) {
    return NSError(kSKCocoaErrorDomain, NSFileWriteFileExistsError,
                   std::string("Could not ") + action + " \"" + path.string() + "\": it already exists");
  }
  return NSError(kSKPosixErrorDomain, err,
                 std::string("Could not ") + action + " \"" + path.string() + "\": " + std::strerror(err));
}

NSError malformedPath(const std::string& path) {
  return NSError(kSKCocoaErrorDomain, NSFileWriteUnknownError, "Invalid path inside package: \"" + path + "\"");
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) SKFileSyscalls::current().close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

bool isLockFileName(const std::string& name) {
  // The file coordinator leaves ".<item>.sklock" beside coordinated items, and a document keeps
  // its lock as ".document.sklock" inside its package: locks are held by open descriptors, so
  // they are neither content to read nor leftovers to sweep.
  return name.size() > 7 && name[0] == '.' && name.compare(name.size() - 7, 7, ".sklock") == 0;
}

std::vector<std::string> splitPath(const std::string& relativePath) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = relativePath.find('/', start);
    parts.push_back(relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool splitSafePath(const std::string& relativePath, std::vector<std::string>& parts) {
  if (relativePath.empty()) return false;
  parts = splitPath(relativePath);
  return std::all_of(parts.begin(), parts.end(), SKFileIO::isSafeComponent);
}

Result<void> writeAll(int fd, const std::uint8_t* bytes, std::size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = SKFileSyscalls::current().write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Removes links themselves, never their targets.
Result<void> removeTree(const fs::path& path) { return NSFileManager::removeItemAtPath(path); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// SKFileIO

namespace {

// Ends a write: flushed now, or its write-back started so that a later flush has less to wait for.
Result<void> finishWrite(int fd, const fs::path& path, SKFileIO::Flush flush) {
  if (flush == SKFileIO::Flush::Now) {
    if (SKFileSyscalls::current().fsync(fd) != 0) return fileError("flush", path, errno);
  } else {
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return {};
}

// Owns one io_uring instance; ready() is false where the kernel refuses rings (too old, or a
// sandbox that forbids them).
class Ring {
 public:
  explicit Ring(unsigned entries) : ready_(io_uring_queue_init(entries, &ring_, 0) == 0) {}
  ~Ring() {
    if (ready_) io_uring_queue_exit(&ring_);
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;
  bool ready() const { return ready_; }
  io_uring* get() { return &ring_; }

 private:
  io_uring ring_{};
  bool ready_;
};

// How many flushes are issued at once: bounds the open descriptors and the ring's size.
constexpr std::size_t kFlushBatch = 64;

// Flushes every path of `paths` (files, or folders when `folders`) to disk and returns the error
// of the first path in the list that failed; every path is attempted. The flushes of a batch are
// issued together through one ring, so that the file system can commit them in one journal
// transaction instead of one per file (120 fresh files on this ext4: 15-40 ms against 380 ms
// one after another). The kernel's own workers run them, so no thread of ours is needed and a
// forked child flushes the same way. Without a ring they run one after another.
Result<void> flushPaths(const std::vector<fs::path>& paths, bool folders) {
  if (paths.empty()) return {};
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folders ? O_DIRECTORY : 0);
  constexpr int kNotIssued = 1;  // not an errno: a flush still to run
  std::optional<NSError> failure;
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  // A single flush gains nothing from a ring, so none is set up for it. A ring's flushes bypass
  // the file call table, so another table in use (a test's recording layer) sees them one by one.
  std::optional<Ring> ring;
  if (paths.size() > 1 && SKFileSyscalls::isSystem()) ring.emplace(static_cast<unsigned>(std::min(kFlushBatch, paths.size())));
  bool useRing = ring && ring->ready();
  for (std::size_t start = 0; start < paths.size(); start += kFlushBatch) {
    const std::size_t count = std::min(paths.size() - start, kFlushBatch);
    std::deque<Fd> fds;
    std::vector<int> results(count, kNotIssued);  // 0 flushed, −errno failed (to open, when fds[i] < 0)
    for (std::size_t i = 0; i < count; ++i) {
      fds.emplace_back(sys.open(paths[start + i].c_str(), flags, 0));
      if (fds.back().get() < 0) results[i] = -errno;
    }
    if (useRing) {
      unsigned prepared = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (fds[i].get() < 0) continue;
        io_uring_sqe* sqe = io_uring_get_sqe(ring->get());
        io_uring_prep_fsync(sqe, fds[i].get(), 0);
        io_uring_sqe_set_data64(sqe, i);
        ++prepared;
      }
      const int submitted = prepared ? io_uring_submit(ring->get()) : 0;
      // A ring that took fewer than it was given is not used again (what it left queued would go
      // with the next batch); whatever it did not run is flushed below one after another.
      if (submitted < static_cast<int>(prepared)) useRing = false;
      for (int done = 0; done < submitted; ++done) {
        io_uring_cqe* cqe = nullptr;
        int waited;
        do {
          waited = io_uring_wait_cqe(ring->get(), &cqe);
        } while (waited == -EINTR);
        // The kernel holds its own reference to each file it still flushes: closing ours is safe.
        if (waited < 0) return fileError(folders ? "flush folder" : "flush", paths[start], -waited);
        results[io_uring_cqe_get_data64(cqe)] = std::min(cqe->res, 0);
        io_uring_cqe_seen(ring->get(), cqe);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      const bool opened = fds[i].get() >= 0;
      if (results[i] == kNotIssued) results[i] = sys.fsync(fds[i].get()) == 0 ? 0 : -errno;
      // Some file systems keep no data of a folder's own to flush, and say so.
      if (results[i] == 0 || failure || (opened && folders && results[i] == -EINVAL)) continue;
      const char* action = opened ? (folders ? "flush folder" : "flush") : (folders ? "open folder" : "open");
      failure = fileError(action, paths[start + i], -results[i]);
    }
  }
  if (failure) return *failure;
  return {};
}

}  // namespace

namespace SKFileIO {

bool isSafeComponent(const std::string& c) {
  return !c.empty() && c != "." && c != ".." && c.find('/') == std::string::npos &&
         c.find('\0') == std::string::npos;
}

std::string stagedNameFor(const std::string& name) {
  std::string staged = ".";
  staged += name;
  staged += ".staged-";
  staged += NSUUID::UUIDString();
  return staged;
}

bool isStagedName(const std::string& name) {
  size_t pos = name.rfind(".staged-");
  return !name.empty() && name[0] == '.' && pos != std::string::npos && pos > 1 &&
         NSUUID::isValidUUIDString(name.substr(pos + 8));
}

Result<PlistData> readRegularFile(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return fileError("read", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fileError("read", path, errno);
  if (!S_ISREG(st.st_mode)) return fileError("read", path, EINVAL);
  PlistData data(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  for (;;) {
    if (filled == data.size()) data.resize(data.size() + 65536);
    ssize_t n = ::read(fd.get(), data.data() + filled, data.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("read", path, errno);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  data.resize(filled);
  return data;
}

Result<void> writeNewFile(const fs::path& path, const std::uint8_t* bytes, std::size_t size, Flush flush) {
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  Fd fd(sys.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return fileError("create", path, errno);
  Result<void> written = writeAll(fd.get(), bytes, size, path);
  if (written) written = finishWrite(fd.get(), path, flush);
  if (!written) sys.unlink(path.c_str());
  return written;
}

Result<void> copyToNewFile(const fs::path& source, const fs::path& destination, Flush flush) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) return fileError("read", source, errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fileError("read", source, errno);
  if (!S_ISREG(st.st_mode)) return fileError("read", source, EINVAL);
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  Fd out(sys.open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (out.get() < 0) return fileError("create", destination, errno);
  auto fail = [&](NSError e) -> Result<void> {
    sys.unlink(destination.c_str());
    return e;
  };
  // The kernel's copy is not a call of the table: another table in use sees the bytes written.
  bool fallback = !SKFileSyscalls::isSystem();
  while (!fallback) {
    ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        fallback = true;
        break;
      }
      return fail(fileError("copy to", destination, errno));
    }
    if (n == 0) break;
  }
  if (fallback) {
    if (::ftruncate(out.get(), 0) != 0 || ::lseek(in.get(), 0, SEEK_SET) < 0 || ::lseek(out.get(), 0, SEEK_SET) < 0) {
      return fail(fileError("copy to", destination, errno));
    }
    std::uint8_t buffer[65536];
    for (;;) {
      ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(fileError("read", source, errno));
      }
      if (n == 0) break;
      if (auto w = writeAll(out.get(), buffer, static_cast<size_t>(n), destination); !w) return fail(w.error());
    }
  }
  if (auto r = finishWrite(out.get(), destination, flush); !r) return fail(r.error());
  return {};
}

Result<void> flushTogether(const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
  // Each file's write-back was started when it was written, so these flushes mostly wait for
  // writes already under way. Folders go after the files, as their entries name them.
  if (auto r = flushPaths(files, false); !r) return r;
  return flushPaths(folders, true);
}

Result<void> renameReplacing(const fs::path& from, const fs::path& to) {
  if (SKFileSyscalls::current().rename(from.c_str(), to.c_str()) != 0) return fileError("rename to", to, errno);
  return {};
}

Result<void> unlinkIfPresent(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Result<void>() : fileError("remove", path, errno);
  if (S_ISDIR(st.st_mode)) return removeTree(path);
  if (SKFileSyscalls::current().unlink(path.c_str()) != 0 && errno != ENOENT) return fileError("remove", path, errno);
  return {};
}

Result<void> ensureRealDirectory(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    if (SKFileSyscalls::current().unlink(path.c_str()) != 0) return fileError("remove", path, errno);
  } else if (errno != ENOENT) {
    return fileError("inspect", path, errno);
  }
  if (SKFileSyscalls::current().mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return fileError("create folder", path, errno);
  return {};
}

Result<void> syncDirectory(const fs::path& path) { return flushPaths({path}, true); }

}  // namespace SKFileIO

// ---------------------------------------------------------------------------------------------
// Construction and reading

NSFileWrapperPtr NSFileWrapper::directoryWrapper() {
  return NSFileWrapperPtr(new NSFileWrapper(Type::Directory));
}

NSFileWrapperPtr NSFileWrapper::regularFileWithContents(PlistData contents) {
  auto w = NSFileWrapperPtr(new NSFileWrapper(Type::RegularFile));
  w->setRegularFileContents(std::move(contents));
  return w;
}

NSFileWrapperPtr NSFileWrapper::emptyRegularFile() { return NSFileWrapperPtr(new NSFileWrapper(Type::RegularFile)); }

Result<NSFileWrapperPtr> NSFileWrapper::wrapperWithContentsOfURL(const URL& url) {
  if (!url.isFileURL()) {
    return NSError(kSKCocoaErrorDomain, NSFileReadUnknownError, "Not a file URL: " + url.absoluteString());
  }
  return readTree(url.path(), "");
}

Result<NSFileWrapperPtr> NSFileWrapper::readTree(const fs::path& path, const std::string& name) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fileError("read", path, errno);
  NSFileWrapperPtr node;
  if (S_ISDIR(st.st_mode)) {
    node = directoryWrapper();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return fileError("read folder", path, errno);
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (dirent* entry = ::readdir(dir)) {
      std::string child = entry->d_name;
      if (child == "." || child == ".." || isLockFileName(child)) continue;
      fs::path childPath = path / child;
      NSFileWrapperPtr childNode;
      if (entry->d_type == DT_REG) {
        // Files are the bulk of a package; their type from the listing saves a stat each.
        childNode = NSFileWrapperPtr(new NSFileWrapper(Type::RegularFile));
        childNode->source_ = ContentSource::Disk;
      } else if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
        auto sub = readTree(childPath, child);
        if (!sub) return sub.error();
        childNode = *sub;
      } else {
        childNode = NSFileWrapperPtr(new NSFileWrapper(Type::Other));
      }
      childNode->name_ = child;
      childNode->diskPath_ = childPath;
      childNode->dirty_ = false;
      node->children_[child] = childNode;
    }
  } else if (S_ISREG(st.st_mode)) {
    node = NSFileWrapperPtr(new NSFileWrapper(Type::RegularFile));
    node->source_ = ContentSource::Disk;
  } else {
    node = NSFileWrapperPtr(new NSFileWrapper(Type::Other));
  }
  node->name_ = name;
  node->diskPath_ = path;
  node->dirty_ = false;
  return node;
}

// ---------------------------------------------------------------------------------------------
// Folders

NSFileWrapperPtr NSFileWrapper::childNamed(const std::string& name) const {
  auto it = children_.find(name);
  return it == children_.end() ? nullptr : it->second;
}

Result<void> NSFileWrapper::addFileWrapperWithName(const NSFileWrapperPtr& child, const std::string& name) {
  if (!isDirectory()) return malformedPath(name);
  if (!SKFileIO::isSafeComponent(name) || !child) return malformedPath(name);
  // The new child's write replaces whatever is saved under the name, so it is not removed.
  removedNames_.erase(std::remove(removedNames_.begin(), removedNames_.end(), name), removedNames_.end());
  // A saved node placed (again) in a tree is written at its new place at the next save.
  if (child->diskPath_) child->dirty_ = true;
  child->name_ = name;
  children_[name] = child;
  return {};
}

Result<void> NSFileWrapper::addRegularFileWithContentsPreferredFilename(PlistData contents, const std::string& name) {
  return addFileWrapperWithName(regularFileWithContents(std::move(contents)), name);
}

void NSFileWrapper::removeFileWrapperNamed(const std::string& name) {
  auto it = children_.find(name);
  if (it == children_.end()) return;
  if (it->second->diskPath_) removedNames_.push_back(name);
  children_.erase(it);
}

NSFileWrapperPtr NSFileWrapper::fileWrapperAtPath(const std::string& relativePath) const {
  std::vector<std::string> parts;
  if (!splitSafePath(relativePath, parts)) return nullptr;
  const NSFileWrapper* node = this;
  NSFileWrapperPtr found;
  for (const auto& part : parts) {
    if (!node->isDirectory()) return nullptr;
    found = node->childNamed(part);
    if (!found) return nullptr;
    node = found.get();
  }
  return found;
}

Result<NSFileWrapperPtr> NSFileWrapper::fileWrapperCreatingAtPath(const std::string& relativePath) {
  std::vector<std::string> parts;
  if (!isDirectory() || !splitSafePath(relativePath, parts)) return malformedPath(relativePath);
  NSFileWrapper* node = this;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    NSFileWrapperPtr next = node->childNamed(parts[i]);
    if (!next || !next->isDirectory()) {
      // A file, link or special item where a folder belongs is replaced (a link never followed):
      // refusing would leave the caller's new content nowhere to go.
      next = directoryWrapper();
      if (auto added = node->addFileWrapperWithName(next, parts[i]); !added) return added.error();
    }
    node = next.get();
  }
  NSFileWrapperPtr file = node->childNamed(parts.back());
  if (file && file->isDirectory()) return malformedPath(relativePath);
  if (!file || file->type_ == Type::Other) {
    file = emptyRegularFile();
    if (auto added = node->addFileWrapperWithName(file, parts.back()); !added) return added.error();
  }
  return file;
}

void NSFileWrapper::enumerate(const std::function<void(const std::string&, const NSFileWrapperPtr&)>& visit) const {
  for (const auto& [name, child] : children_) {
    visit(name, child);
    if (child->isDirectory()) {
      child->enumerate([&](const std::string& sub, const NSFileWrapperPtr& w) { visit(name + "/" + sub, w); });
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Regular files

std::optional<PlistData> NSFileWrapper::regularFileContents() const {
  if (type_ != Type::RegularFile) return std::nullopt;
  switch (source_) {
    case ContentSource::None:
      return std::nullopt;
    case ContentSource::Data:
      return data_;
    case ContentSource::Disk:
    case ContentSource::File: {
      fs::path path = source_ == ContentSource::Disk ? *diskPath_ : fs::path(sourceURL_->path());
      auto bytes = SKFileIO::readRegularFile(path);
      if (!bytes) {
        SK_LOG_WARN("file wrapper content unreadable: {}", bytes.error().message);
        return std::nullopt;
      }
      return std::move(bytes).value();
    }
  }
  return std::nullopt;
}

std::optional<std::string> NSFileWrapper::regularFileContentsAsString() const {
  auto bytes = regularFileContents();
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void NSFileWrapper::becomeRegularFile() {
  type_ = Type::RegularFile;
  children_.clear();
  removedNames_.clear();
}

void NSFileWrapper::setRegularFileContents(PlistData contents) {
  becomeRegularFile();
  data_ = std::move(contents);
  sourceURL_.reset();
  source_ = ContentSource::Data;
  dirty_ = true;
}

void NSFileWrapper::setRegularFileContents(const std::string& text) {
  setRegularFileContents(PlistData(text.begin(), text.end()));
}

void NSFileWrapper::setRegularFileContentsFromURL(const URL& url) {
  becomeRegularFile();
  PlistData().swap(data_);
  sourceURL_ = url;
  source_ = ContentSource::File;
  dirty_ = true;
}

void NSFileWrapper::removeRegularFileContents() {
  becomeRegularFile();
  PlistData().swap(data_);
  sourceURL_.reset();
  source_ = ContentSource::None;
  dirty_ = true;
}

// ---------------------------------------------------------------------------------------------
// Saving

Result<void> NSFileWrapper::writeContentsToNewFile(const fs::path& path, SKFileIO::Flush flush) const {
  switch (source_) {
    case ContentSource::Data:
      return SKFileIO::writeNewFile(path, data_.data(), data_.size(), flush);
    case ContentSource::Disk:
      return SKFileIO::copyToNewFile(*diskPath_, path, flush);
    case ContentSource::File:
      return SKFileIO::copyToNewFile(sourceURL_->path(), path, flush);
    case ContentSource::None:
      break;
  }
  return NSError(kSKCocoaErrorDomain, NSFileWriteUnknownError, "No content to write to \"" + path.string() + "\"");
}

void NSFileWrapper::didSaveToPath(const fs::path& path) {
  PlistData().swap(data_);
  sourceURL_.reset();
  source_ = ContentSource::Disk;
  diskPath_ = path;
  dirty_ = false;
}

void NSFileWrapper::didRemoveFromDisk() {
  diskPath_.reset();
  dirty_ = false;
}

void NSFileWrapper::didSaveDirectoryToPath(const fs::path& path) {
  diskPath_ = path;
  dirty_ = false;
}

namespace {

// Writes `node` as the new item `path` (the folder or file must not exist yet), unflushed; the
// files and folders written are added to `files` and `folders` for one flush of them all.
Result<void> writeFresh(const NSFileWrapper& node, const fs::path& path, std::vector<fs::path>& files,
                        std::vector<fs::path>& folders) {
  if (node.isDirectory()) {
    if (SKFileSyscalls::current().mkdir(path.c_str(), 0777) != 0) return fileError("create folder", path, errno);
    for (const auto& [name, child] : node.fileWrappers()) {
      if (child->type() == NSFileWrapper::Type::Other) continue;
      if (child->isRegularFile() && !child->hasContents()) continue;
      if (auto r = writeFresh(*child, path / name, files, folders); !r) return r;
    }
    folders.push_back(path);
    return {};
  }
  if (auto r = node.writeContentsToNewFile(path, SKFileIO::Flush::Later); !r) return r;
  files.push_back(path);
  return {};
}

void markFresh(NSFileWrapper& node, const fs::path& path) {
  if (node.isDirectory()) {
    node.didSaveDirectoryToPath(path);
    node.didRemoveChildren();
    for (const auto& [name, child] : node.fileWrappers()) markFresh(*child, path / name);
  } else if (node.isRegularFile() && node.hasContents()) {
    node.didSaveToPath(path);
  } else if (node.isRegularFile()) {
    node.didRemoveFromDisk();
  }
}

}  // namespace

Result<void> NSFileWrapper::writeNewItemAtURL(const URL& url) {
  fs::path target = url.path();
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return fileError("create", target, EEXIST);
  std::string stagingName = ".";
  stagingName += target.filename().string();
  // The run's identifier in the name lets a later start tell a creation killed midway (its run
  // has ended) from one still under way in another run.
  stagingName += AppHome::kCreatingInfix;
  stagingName += AppHome::runIdentifier();
  stagingName += ".";
  stagingName += NSUUID::UUIDString();
  fs::path staging = target.parent_path() / stagingName;
  if (type_ == Type::RegularFile && !hasContents()) {
    return NSError(kSKCocoaErrorDomain, NSFileWriteUnknownError, "No content to write to \"" + target.string() + "\"");
  }
  // Everything is on disk before the rename makes the item appear.
  std::vector<fs::path> files, folders;
  Result<void> written = writeFresh(*this, staging, files, folders);
  if (written) written = SKFileIO::flushTogether(files, folders);
  if (!written) {
    (void)removeTree(staging);
    return written;
  }
  // RENAME_NOREPLACE: a package that appeared meanwhile is never replaced.
  if (SKFileSyscalls::current().renameNoReplace(staging.c_str(), target.c_str()) != 0) {
    int err = errno;
    (void)removeTree(staging);
    return fileError("create", target, err);
  }
  (void)SKFileIO::syncDirectory(target.parent_path());
  // Nodes without content never reach the disk; they count as saved.
  markFresh(*this, target);
  return {};
}

namespace {

Result<void> writeChanges(NSFileWrapper& node, const fs::path& path, bool parentIsNew) {
  bool isNew = parentIsNew || node.needsWrite() || node.diskPath() != path;
  if (isNew) {
    if (auto r = SKFileIO::ensureRealDirectory(path); !r) return r;
  }
  bool changed = false;
  for (const auto& name : node.removedChildNames()) {
    if (auto r = SKFileIO::unlinkIfPresent(path / name); !r) return r;
    changed = true;
  }
  node.didRemoveChildren();
  for (const auto& [name, child] : node.fileWrappers()) {
    if (child->isDirectory()) {
      if (auto r = writeChanges(*child, path / name, isNew); !r) return r;
      continue;
    }
    // Only flags are looked at until a file is known to need work: a long package has many
    // clean files and few changed ones.
    if (!child->isRegularFile() || !(child->needsWrite() || isNew)) continue;
    fs::path childPath = path / name;
    if (child->hasContents()) {
      fs::path staged = path / SKFileIO::stagedNameFor(name);
      if (auto r = child->writeContentsToNewFile(staged); !r) return r;
      if (auto r = SKFileIO::renameReplacing(staged, childPath); !r) {
        // A folder standing where the file goes is replaced as a whole.
        if (auto rm = SKFileIO::unlinkIfPresent(childPath); !rm || !SKFileIO::renameReplacing(staged, childPath)) {
          SKFileSyscalls::current().unlink(staged.c_str());
          return r;
        }
      }
      child->didSaveToPath(childPath);
      changed = true;
    } else if (child->needsWrite()) {
      // Only the file inside the folder being written goes: when the tree is saved to another
      // place, the emptied file's old diskPath belongs to the package it was read from.
      if (child->diskPath()) {
        if (auto r = SKFileIO::unlinkIfPresent(childPath); !r) return r;
      }
      child->didRemoveFromDisk();
      changed = true;
    }
  }
  if (isNew) {
    // A new folder written where an older one stood keeps nothing of the older one.
    if (DIR* dir = ::opendir(path.c_str())) {
      std::vector<std::string> extra;
      while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || isLockFileName(n) || node.childNamed(n)) continue;
        extra.push_back(n);
      }
      ::closedir(dir);
      for (const auto& n : extra) (void)SKFileIO::unlinkIfPresent(path / n);
    }
    node.didSaveDirectoryToPath(path);
    changed = true;
  }
  if (changed) return SKFileIO::syncDirectory(path);
  return {};
}

}  // namespace

Result<void> NSFileWrapper::writeChangesToFolderAtURL(const URL& url) {
  if (!isDirectory()) {
    return NSError(kSKCocoaErrorDomain, NSFileWriteUnknownError, "Not a folder wrapper: " + url.path());
  }
  return writeChanges(*this, url.path(), false);
}
