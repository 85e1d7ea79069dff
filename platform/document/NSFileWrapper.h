// platform/document/NSFileWrapper.h — a tree of file wrappers: folders with named children and
// regular files whose content is bytes in memory, the bytes of another file read when the tree is
// saved, or the file already in the saved package (read only when asked).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"

namespace SKFileIO {
// When a new file's bytes are flushed to disk: before the write returns, or by a later
// flushTogether (its write-back is started at once).
enum class Flush { Now, Later };
}  // namespace SKFileIO

class NSFileWrapper;
using NSFileWrapperPtr = std::shared_ptr<NSFileWrapper>;

// A node of a package tree. Trees read from disk are lazy: a file's bytes are read the first time
// they are asked for, so opening a large package costs one directory listing per folder.
//
// Safety of packages from outside: a tree never follows a symbolic link. A link, device or other
// special item found on disk becomes an "other" node whose content reads as nothing; files are
// opened with O_NOFOLLOW; every relative path is checked component by component ("", ".", ".."
// and NUL are refused).
//
// Not thread-safe: a tree belongs to one queue (for documents, the main queue).
class NSFileWrapper : public std::enable_shared_from_this<NSFileWrapper> {
 public:
  enum class Type { Directory, RegularFile, Other };

  // Where a regular file's bytes come from.
  enum class ContentSource {
    None,  // no content: no file is written, and a saved file is removed at the next save
    Disk,  // the file at diskPath() in the saved package, read on demand
    Data,  // bytes in memory
    File,  // the file at sourceURL(), read when the tree is saved (the caller keeps it until then)
  };

  // An empty folder wrapper.
  static NSFileWrapperPtr directoryWrapper();
  // A regular file holding `contents`.
  static NSFileWrapperPtr regularFileWithContents(PlistData contents);
  // A regular file with no content yet.
  static NSFileWrapperPtr emptyRegularFile();
  // The tree of the folder or file at `url` (not following links). File contents stay on disk
  // until read. Fails with the file error for a missing or unreadable item.
  static Result<NSFileWrapperPtr> wrapperWithContentsOfURL(const URL& url);

  Type type() const { return type_; }
  bool isDirectory() const { return type_ == Type::Directory; }
  bool isRegularFile() const { return type_ == Type::RegularFile; }
  // The name under which the parent folder holds this wrapper (empty for a root).
  const std::string& preferredFilename() const { return name_; }

  // ---- folders ----

  // The children by name (empty for a file).
  const std::map<std::string, NSFileWrapperPtr>& fileWrappers() const { return children_; }
  // The child named `name`, or nullptr.
  NSFileWrapperPtr childNamed(const std::string& name) const;
  // Adds (or replaces) the child `name`. Fails for a file wrapper, or a name that is empty, ".",
  // "..", or holds "/" or NUL. A replaced child that was saved is removed from disk at the next
  // save (unless the new child writes the same name).
  Result<void> addFileWrapperWithName(const NSFileWrapperPtr& child, const std::string& name);
  // Adds a regular file child `name` with `contents` (replacing one of that name). Failures as above.
  Result<void> addRegularFileWithContentsPreferredFilename(PlistData contents, const std::string& name);
  // Takes the child `name` out of the folder; its saved item is removed at the next save.
  void removeFileWrapperNamed(const std::string& name);

  // The wrapper at `relativePath` ("Images/Enhanced/X.jpg") below this folder, or nullptr when
  // there is none or the path is not well formed.
  NSFileWrapperPtr fileWrapperAtPath(const std::string& relativePath) const;
  // The regular file at `relativePath`, created empty when missing, with the folders on the way;
  // a file, link or special item standing where a folder is needed is replaced by a new folder
  // (its saved item goes at the next save). Fails for a malformed path, or when a folder stands
  // where the file is.
  Result<NSFileWrapperPtr> fileWrapperCreatingAtPath(const std::string& relativePath);

  // Calls `visit` with (path relative to this folder, wrapper) for every node below it, parents
  // before children, children in name order.
  void enumerate(const std::function<void(const std::string&, const NSFileWrapperPtr&)>& visit) const;

  // ---- regular files ----

  ContentSource contentSource() const { return source_; }
  // True when the file has content of any source.
  bool hasContents() const { return source_ != ContentSource::None; }
  // The content bytes; nullopt for a folder, an "other" node, a file without content, or a
  // content file that cannot be read (the read error is logged).
  std::optional<PlistData> regularFileContents() const;
  // The content as UTF-8 text; nullopt as above.
  std::optional<std::string> regularFileContentsAsString() const;
  // Sets the content to `contents` (a folder or "other" node becomes a regular file).
  void setRegularFileContents(PlistData contents);
  void setRegularFileContents(const std::string& text);
  // Makes the file at `url` the content, read when the tree is next saved.
  void setRegularFileContentsFromURL(const URL& url);
  // Drops the content: the saved file disappears at the next save.
  void removeRegularFileContents();

  // ---- saving (used by UIDocument and its subclasses) ----

  // The saved file this node stands for, when the node was read from or saved to disk.
  const std::optional<std::filesystem::path>& diskPath() const { return diskPath_; }
  // The content file of a File source.
  const std::optional<URL>& sourceURL() const { return sourceURL_; }
  // True when the node's content must be written at the next save (a regular file whose content
  // changed, or any node that was never saved).
  bool needsWrite() const { return dirty_; }
  // Names of saved children taken out of this folder since the last save.
  const std::vector<std::string>& removedChildNames() const { return removedNames_; }

  // Writes this file's content to the new file `path` (which must not exist), flushed to disk now
  // or left for a later SKFileIO::flushTogether. Fails with the file error, or for a node without
  // content.
  Result<void> writeContentsToNewFile(const std::filesystem::path& path,
                                      SKFileIO::Flush flush = SKFileIO::Flush::Now) const;
  // Records that the node's content is now the saved file at `path`: bytes held in memory are
  // released and read again from there on demand.
  void didSaveToPath(const std::filesystem::path& path);
  // Records that this content-less file has no saved file any more.
  void didRemoveFromDisk();
  // Records that this folder's removed children are gone from disk.
  void didRemoveChildren() { removedNames_.clear(); }
  // Records that this folder exists on disk at `path`.
  void didSaveDirectoryToPath(const std::filesystem::path& path);

  // Writes the whole tree as a new item at `url` (which must not exist): first into a uniquely
  // named hidden sibling, then renamed into place, so `url` appears complete or not at all.
  // Nodes without content are skipped. Afterwards every node reads from the new location.
  // Fails (leaving nothing behind) with the file error, or NSFileWriteFileExistsError when `url`
  // exists.
  Result<void> writeNewItemAtURL(const URL& url);

  // Writes the changes made since the tree was read or saved into the saved folder at `url`:
  // changed files are replaced one by one (each atomically), then removed children and emptied
  // files are deleted. Fails with the first file error; files written before it stay.
  Result<void> writeChangesToFolderAtURL(const URL& url);

 private:
  explicit NSFileWrapper(Type type) : type_(type) {}
  static Result<NSFileWrapperPtr> readTree(const std::filesystem::path& path, const std::string& name);
  void becomeRegularFile();

  Type type_;
  std::string name_;
  std::map<std::string, NSFileWrapperPtr> children_;
  std::vector<std::string> removedNames_;
  ContentSource source_ = ContentSource::None;
  PlistData data_;
  std::optional<URL> sourceURL_;
  std::optional<std::filesystem::path> diskPath_;
  bool dirty_ = true;
};

namespace SKFileIO {
// Reads the regular file at `path` without following a final symbolic link. Fails with the file
// error (ELOOP for a link, EINVAL for something not a regular file).
Result<PlistData> readRegularFile(const std::filesystem::path& path);
// Creates the new file `path` (O_EXCL, no link followed) with `bytes`, flushed to disk as `flush`
// says.
Result<void> writeNewFile(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size,
                          Flush flush = Flush::Now);
// Copies the regular file `source` (final link not followed) to the new file `destination`,
// flushed to disk as `flush` says.
Result<void> copyToNewFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                           Flush flush = Flush::Now);
// Flushes the regular `files` and then the `folders` to disk; the flushes of each list are issued
// together (io_uring, one after another where the kernel refuses it) and the calling thread waits
// for all of them, so it may be a forked child's only thread. Written with Flush::Later, the
// files' write-back is already under way. Fails with the first file error in list order; all
// files are attempted, the folders only when every file was flushed.
Result<void> flushTogether(const std::vector<std::filesystem::path>& files,
                           const std::vector<std::filesystem::path>& folders);
// Renames `from` over `to` (atomic on one file system).
Result<void> renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes the file or link `path` (never what a link points to); a missing item is success.
Result<void> unlinkIfPresent(const std::filesystem::path& path);
// Makes sure `path` is a real folder (not a link): creates it when missing; a link or file in the
// way is removed first. Fails with the file error.
Result<void> ensureRealDirectory(const std::filesystem::path& path);
// Flushes the folder `path` so that renames and removals inside it survive a power loss.
Result<void> syncDirectory(const std::filesystem::path& path);
// A hidden, unique sibling name for staging a replacement of `name`: ".<name>.staged-<UUID>".
std::string stagedNameFor(const std::string& name);
// True for names made by stagedNameFor.
bool isStagedName(const std::string& name);
// True for a single path component that may be used inside a package (not "", ".", "..", no
// "/" and no NUL).
bool isSafeComponent(const std::string& component);
}  // namespace SKFileIO
