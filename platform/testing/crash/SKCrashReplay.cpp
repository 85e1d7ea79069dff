/*
 * Records the file calls that go through SKFileSyscalls under a set of root folders, then rebuilds
 * on disk the states a crash could leave after each of them and hands those to a check. The
 * constructor reads the roots into `initial_`, copies that to `live_` and installs the layer's
 * table; its wrappers run the real call, update `live_` and append to `calls_`. Items are indexes
 * into one node vector that only grows, so an index still names its item after a rename or
 * removal. The order of use is construct, do the work, stopRecording, replay; replay overwrites
 * the roots.
 */
#include "platform/testing/crash/SKCrashReplay.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/foundation/SKFileSyscalls.h"

namespace fs = std::filesystem;
using Node = SKCrashReplay::Node;
using Call = SKCrashReplay::Call;
using Kind = SKCrashReplay::Call::Kind;

namespace {

// Each wrapper holds this through the real call as well, so calls from several threads are
// recorded in the order they took effect. A wrapper takes it before the replay's own mutex_;
// taking them the other way round could deadlock.
std::mutex gActiveMutex;
SKCrashReplay* gActive = nullptr;  // the replay whose layer is installed; under gActiveMutex

// Works on the text of the path alone, so it also serves paths that do not exist yet, and symbolic
// links are not resolved. "/t/a/../b/" becomes "/t/b/" and then, with its empty last component
// dropped, "/t/b", so that comparing component by component works.
fs::path normalised(const char* path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) return fs::path(path);
  absolute = absolute.lexically_normal();
  if (absolute.filename().empty() && absolute != absolute.root_path()) absolute = absolute.parent_path();
  return absolute;
}

// Reads the tree under `path` into `nodes`; returns the folder's index.
int readTree(const fs::path& path, std::vector<Node>& nodes, std::vector<std::string>& problems) {
  // The folder takes its index before its children take theirs. What is kept is the index and not
  // a reference, because the push_back calls below may move the whole vector.
  nodes.push_back({true, {}, static_cast<unsigned>(fs::status(path).permissions()), {}});
  const int index = static_cast<int>(nodes.size()) - 1;
  for (const auto& entry : fs::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    // symlink_status does not follow links, so a link is reported as a problem instead of being
    // read as the file or folder it points to.
    const auto type = fs::symlink_status(entry.path()).type();
    if (type == fs::file_type::directory) {
      const int sub = readTree(entry.path(), nodes, problems);
      nodes[static_cast<size_t>(index)].entries[name] = sub;
    } else if (type == fs::file_type::regular) {
      std::ifstream in(entry.path(), std::ios::binary);
      nodes.push_back({false, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                       static_cast<unsigned>(fs::symlink_status(entry.path()).permissions()), {}});
      nodes[static_cast<size_t>(index)].entries[name] = static_cast<int>(nodes.size()) - 1;
    } else {
      problems.push_back("not a file or folder, so not modelled: " + entry.path().string());
    }
  }
  return index;
}

// One line per item under `node` ("path/" for a folder, "path <size> <hash>" for a file), in
// name order, for comparing trees and telling crash states apart.
void listTree(const std::vector<Node>& nodes, int node, const std::string& prefix, std::vector<std::string>& lines) {
  for (const auto& [name, child] : nodes[static_cast<size_t>(node)].entries) {
    const Node& n = nodes[static_cast<size_t>(child)];
    if (n.folder) {
      lines.push_back(prefix + name + "/ " + std::to_string(n.mode));
      listTree(nodes, child, prefix + name + "/", lines);
    } else {
      // The mode is printed in decimal (0644 as 420), so two trees that differ only in permissions
      // are told apart. The hash stands in for the bytes to keep the lines short.
      lines.push_back(prefix + name + " " + std::to_string(n.mode) + " " + std::to_string(n.bytes.size()) + " " +
                      std::to_string(std::hash<std::string>{}(n.bytes)));
    }
  }
}

// Expects `path` to exist and to be empty; the mode of `path` itself is left alone.
void writeTree(const std::vector<Node>& nodes, int node, const fs::path& path) {
  for (const auto& [name, child] : nodes[static_cast<size_t>(node)].entries) {
    const Node& n = nodes[static_cast<size_t>(child)];
    if (n.folder) {
      fs::create_directory(path / name);
      writeTree(nodes, child, path / name);
      // Set only after the contents are written: a recorded mode without write permission would
      // otherwise stop the folder from being filled.
      fs::permissions(path / name, static_cast<fs::perms>(n.mode));
    } else {
      std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
      out.write(n.bytes.data(), static_cast<std::streamsize>(n.bytes.size()));
      if (!out) std::abort();  // a scratch folder that cannot be written makes every check meaningless
      out.close();
      fs::permissions(path / name, static_cast<fs::perms>(n.mode));
    }
  }
}

// Applies the entry change of `call` to the folders of `nodes`; of a rename, the new name only
// with `link` and the removal of the old one only with `unlink`.
void applyEntry(std::vector<Node>& nodes, const Call& call, bool link = true, bool unlink = true) {
  // A node that loses its name stays in the vector, merely unreachable. With `link` but not
  // `unlink` a renamed item has both names; with `unlink` but not `link` it has neither.
  auto& from = nodes[static_cast<size_t>(call.folder)].entries;
  switch (call.kind) {
    case Kind::Create: from[call.name] = call.node; break;
    case Kind::Remove: from.erase(call.name); break;
    case Kind::Rename:
      // Erasing before linking keeps an item that is renamed to its own name; the other order
      // would drop it.
      if (unlink) from.erase(call.name);
      if (link) nodes[static_cast<size_t>(call.toFolder)].entries[call.toName] = call.node;
      break;
    default: break;
  }
}

// These are the changes that a flush of the folder makes durable. The other kinds change a file's
// bytes or are flushes themselves.
bool changesEntries(Kind kind) { return kind == Kind::Create || kind == Kind::Remove || kind == Kind::Rename; }

// A small generator with a fixed seed per cut, so that the sample does not vary with the clock.
std::uint64_t nextRandom(std::uint64_t& state) {
  // A zero state would stay zero for good, so the seed must not be zero.
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

}  // namespace

// The table installed while recording: each call runs for real, then (when it succeeded and
// touched a recorded folder) changes the live model and is appended to the record.
struct SKCrashReplayLayer {
  // Decides from the state before and after the real open whether the call created a file, emptied
  // one or only opened it, and ties the descriptor to a node for the later write, flush and close.
  static int open(const char* path, int flags, mode_t mode) {
    std::lock_guard active(gActiveMutex);
    SKCrashReplay* r = gActive;
    const fs::path p = normalised(path);
    if (!r || !r->underRoot(p)) return SKFileSyscalls::system().open(path, flags, mode);
    std::lock_guard lock(r->mutex_);
    struct stat st {};
    // Has to be asked before the real open: afterwards a file made by O_CREAT looks the same as
    // one that was already there.
    const bool existed = ::lstat(path, &st) == 0;
    const int fd = SKFileSyscalls::system().open(path, flags, mode);
    if (fd < 0) return fd;
    // The bookkeeping below makes calls that may change errno, so the value the real open left is
    // put back before returning.
    const int saved = errno;
    ::fstat(fd, &st);
    int parent = -1;
    std::string name, shown;
    int node = r->locate(p, parent, name, shown);
    if (!existed && (flags & O_CREAT)) {
      if (parent < 0) {
        r->note("a file was made in a folder the record does not know: " + p.string());
      } else {
        // The node must be in `live_` before record() links its index into the folder. The mode
        // comes from fstat, so it is the one left after the umask, without the file type bits.
        r->live_.push_back({false, {}, st.st_mode & 07777, {}});
        node = static_cast<int>(r->live_.size()) - 1;
        Call call;
        call.kind = Kind::Create;
        call.node = node;
        call.folder = parent;
        call.name = name;
        call.text = "create " + shown;
        r->record(std::move(call));
      }
    } else if (node < 0) {
      r->note("a file was opened that the record does not know: " + p.string());
    } else if ((flags & O_TRUNC) && !r->live_[static_cast<size_t>(node)].folder &&
               !r->live_[static_cast<size_t>(node)].bytes.empty()) {
      // Only a file that held bytes gets here, as emptying an empty one changes nothing. A new
      // file opened with O_TRUNC is recorded as a create alone.
      Call call;
      call.kind = Kind::Truncate;
      call.node = node;
      call.text = "truncate " + shown;
      r->record(std::move(call));
    }
    if (node >= 0) {
      // Folders are entered too, since a later fsync of the descriptor is what makes their entries
      // durable. The position starts at 0 for each open.
      r->open_[fd] = {node, 0};
      // Later write and flush texts use this name, so after a rename they show the old one until
      // the file is opened again.
      r->names_[node] = shown;
    }
    errno = saved;
    return fd;
  }

  static ssize_t write(int fd, const void* bytes, size_t size) {
    std::lock_guard active(gActiveMutex);
    SKCrashReplay* r = gActive;
    const ssize_t n = SKFileSyscalls::system().write(fd, bytes, size);
    if (!r || n <= 0) return n;
    const int saved = errno;
    std::lock_guard lock(r->mutex_);
    if (auto it = r->open_.find(fd); it != r->open_.end()) {
      Call call;
      call.kind = Kind::Write;
      call.node = it->second.node;
      call.offset = it->second.offset;
      // Only the `n` bytes the system accepted are recorded, which may be fewer than `size`. The
      // position is counted here: writes of 10 and then 4 bytes through one descriptor are
      // recorded at offsets 0 and 10.
      call.bytes.assign(static_cast<const char*>(bytes), static_cast<size_t>(n));
      call.text = "write " + std::to_string(n) + " bytes at " + std::to_string(call.offset) + " to " +
                  r->names_[call.node];
      it->second.offset += static_cast<size_t>(n);
      r->record(std::move(call));
    }
    errno = saved;
    return n;
  }

  // Shared by fsync and fdatasync, which count as equally strong. A flush that fails is not
  // recorded, so replay goes on treating the changes before it as ones a crash may lose.
  static int flush(int fd, int (*real)(int)) {
    std::lock_guard active(gActiveMutex);
    SKCrashReplay* r = gActive;
    const int result = real(fd);
    if (!r || result != 0) return result;
    std::lock_guard lock(r->mutex_);
    if (auto it = r->open_.find(fd); it != r->open_.end()) {
      // The two kinds protect different things: a file flush covers the bytes, a folder flush the
      // names in it. A new file needs both to be sure to survive.
      const bool folder = r->live_[static_cast<size_t>(it->second.node)].folder;
      Call call;
      call.kind = folder ? Kind::FlushFolder : Kind::FlushFile;
      call.node = it->second.node;
      call.text = std::string(folder ? "flush folder " : "flush file ") + r->names_[call.node];
      r->record(std::move(call));
    }
    return result;
  }
  static int fsync(int fd) { return flush(fd, SKFileSyscalls::system().fsync); }
  static int fdatasync(int fd) { return flush(fd, SKFileSyscalls::system().fdatasync); }

  static int close(int fd) {
    std::lock_guard active(gActiveMutex);
    if (SKCrashReplay* r = gActive) {
      std::lock_guard lock(r->mutex_);
      // Forgotten whether or not the real close succeeds, since the system may give the same
      // number to another file.
      r->open_.erase(fd);
    }
    return SKFileSyscalls::system().close(fd);
  }

  // Shared by both renames, which differ only in `real`; a refusal to replace an existing item is
  // a failed call and leaves no record.
  static int move(const char* from, const char* to, int (*real)(const char*, const char*)) {
    std::lock_guard active(gActiveMutex);
    SKCrashReplay* r = gActive;
    const fs::path f = normalised(from), t = normalised(to);
    if (!r || (!r->underRoot(f) && !r->underRoot(t))) return real(from, to);
    std::lock_guard lock(r->mutex_);
    int fromParent = -1, toParent = -1;
    std::string fromName, toName, fromShown, toShown;
    const int node = r->locate(f, fromParent, fromName, fromShown);
    r->locate(t, toParent, toName, toShown);
    const int result = real(from, to);
    if (result != 0) return result;
    // With only one end known there is no node to move or no folder to move it to, so the rename
    // is noted as a problem and the model stays as it was.
    if (node < 0 || toParent < 0) {
      if (toParent >= 0 || node >= 0) r->note("a rename crossed the edge of the record: " + f.string() + " -> " + t.string());
      return result;
    }
    Call call;
    call.kind = Kind::Rename;
    call.node = node;
    call.folder = fromParent;
    call.name = fromName;
    call.toFolder = toParent;
    call.toName = toName;
    call.text = "rename " + fromShown + " to " + toShown;
    r->record(std::move(call));
    return result;
  }
  static int rename(const char* from, const char* to) { return move(from, to, SKFileSyscalls::system().rename); }
  static int renameNoReplace(const char* from, const char* to) {
    return move(from, to, SKFileSyscalls::system().renameNoReplace);
  }

  static int remove(const char* path, int (*real)(const char*)) {
    std::lock_guard active(gActiveMutex);
    SKCrashReplay* r = gActive;
    const fs::path p = normalised(path);
    if (!r || !r->underRoot(p)) return real(path);
    std::lock_guard lock(r->mutex_);
    int parent = -1;
    std::string name, shown;
    const int node = r->locate(p, parent, name, shown);
    const int result = real(path);
    if (result != 0) return result;
    if (node < 0) {
      r->note("an item the record does not know was removed: " + p.string());
      return result;
    }
    // The node itself is kept, so earlier calls still refer to it and a descriptor still open on
    // the file can go on writing to it.
    Call call;
    call.kind = Kind::Remove;
    call.node = node;
    call.folder = parent;
    call.name = name;
    call.text = "remove " + shown;
    r->record(std::move(call));
    return result;
  }
  static int unlink(const char* path) { return remove(path, SKFileSyscalls::system().unlink); }
  static int rmdir(const char* path) { return remove(path, SKFileSyscalls::system().rmdir); }

  static int mkdir(const char* path, mode_t mode) {
    std::lock_guard active(gActiveMutex);
    SKCrashReplay* r = gActive;
    const fs::path p = normalised(path);
    if (!r || !r->underRoot(p)) return SKFileSyscalls::system().mkdir(path, mode);
    std::lock_guard lock(r->mutex_);
    // Unlike open, this needs no look beforehand: mkdir fails on an existing item, so success
    // means the folder is new.
    const int result = SKFileSyscalls::system().mkdir(path, mode);
    if (result != 0) return result;
    int parent = -1;
    std::string name, shown;
    r->locate(p, parent, name, shown);
    if (parent < 0) {
      r->note("a folder was made in a folder the record does not know: " + p.string());
      return result;
    }
    struct stat st {};
    ::lstat(path, &st);
    r->live_.push_back({true, {}, st.st_mode & 07777, {}});
    Call call;
    call.kind = Kind::Create;
    call.node = static_cast<int>(r->live_.size()) - 1;
    call.folder = parent;
    call.name = name;
    call.text = "make folder " + shown;
    r->names_[call.node] = shown;
    r->record(std::move(call));
    return result;
  }

  static const SKFileSyscalls kTable;
};

// Filled by position, so the order must follow the members of SKFileSyscalls. Several have the
// same signature, such as fsync and fdatasync or unlink and rmdir, and swapping those would still
// compile.
const SKFileSyscalls SKCrashReplayLayer::kTable{
    SKCrashReplayLayer::open,   SKCrashReplayLayer::write,  SKCrashReplayLayer::fsync,
    SKCrashReplayLayer::fdatasync, SKCrashReplayLayer::close, SKCrashReplayLayer::rename,
    SKCrashReplayLayer::renameNoReplace, SKCrashReplayLayer::unlink, SKCrashReplayLayer::mkdir,
    SKCrashReplayLayer::rmdir};

// For example "crash after 3 calls (the last: flush file home/a), nothing lost". At cut 0 there is
// no last call and that part is left out.
std::string SKCrashReplay::CrashState::describe() const {
  std::string text = "crash after " + std::to_string(cut) + " calls";
  if (!lastCall.empty()) text += " (the last: " + lastCall + ")";
  if (lost.empty()) return text + ", nothing lost";
  text += ", lost:";
  for (const auto& l : lost) text += "\n  " + l;
  return text;
}

SKCrashReplay::SKCrashReplay(std::vector<fs::path> roots) {
  for (auto& root : roots) {
    roots_.push_back(normalised(root.c_str()));
    rootNames_.push_back(roots_.back().filename().string());
    // All roots share one vector, so an index is unique across them.
    rootNodes_.push_back(readTree(roots_.back(), initial_, problems_));
  }
  // Node n of `initial_` and node n of `live_` are the same item; nodes made during the recording
  // are appended to `live_` only. The copy is complete before the table is installed.
  live_ = initial_;
  std::lock_guard active(gActiveMutex);
  // The table and gActive are process-wide, so a second replay recording at the same time ends the
  // program.
  if (gActive) std::abort();
  gActive = this;
  recording_ = true;
  SKFileSyscalls::install(&SKCrashReplayLayer::kTable);
}

// Covers a replay destroyed without stopRecording. Taking the lock waits for a wrapper in
// progress; one that starts later finds gActive null and just passes its call on.
SKCrashReplay::~SKCrashReplay() {
  if (recording_) {
    std::lock_guard active(gActiveMutex);
    SKFileSyscalls::install(nullptr);
    gActive = nullptr;
  }
}

void SKCrashReplay::stopRecording() {
  {
    std::lock_guard active(gActiveMutex);
    if (!recording_) return;
    SKFileSyscalls::install(nullptr);
    gActive = nullptr;
    recording_ = false;
  }
  // Compares the model with what is really on disk, to catch changes that did not pass through the
  // table. Differences become problems, as replay would build its states from an incomplete
  // record.
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < roots_.size(); ++i) {
    std::vector<Node> disk;
    std::vector<std::string> ignored;
    const int root = readTree(roots_[i], disk, ignored);
    std::vector<std::string> expected, found;
    listTree(live_, rootNodes_[i], "", expected);
    listTree(disk, root, "", found);
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    for (const auto& m : missing) problems_.push_back("in the record, not on disk: " + rootNames_[i] + "/" + m);
    for (const auto& e : extra) problems_.push_back("on disk, not in the record: " + rootNames_[i] + "/" + e);
  }
}

std::vector<std::string> SKCrashReplay::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

// In call order: line k is the last call of the states with cut k + 1.
std::vector<std::string> SKCrashReplay::callDescriptions() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& call : calls_) lines.push_back(call.text);
  return lines;
}

// Compares whole components, so a root "/t/data" covers itself and "/t/data/x" but not
// "/t/database".
bool SKCrashReplay::underRoot(const fs::path& path) const {
  for (const auto& root : roots_) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (r == root.end()) return true;
  }
  return false;
}

// Looks `path` up in `live_` and returns its node, or -1. `parent` is the folder that holds or
// would hold it, or -1 when that is unknown. With root "/t/home" holding "docs", the path
// "/t/home/docs/new" gives -1, but `parent` is the node of docs, `name` is "new" and `shown` is
// "home/docs/new". The caller holds mutex_.
int SKCrashReplay::locate(const fs::path& path, int& parent, std::string& name, std::string& shown) {
  parent = -1;
  name.clear();
  for (size_t i = 0; i < roots_.size(); ++i) {
    auto [r, p] = std::mismatch(roots_[i].begin(), roots_[i].end(), path.begin(), path.end());
    if (r != roots_[i].end()) continue;
    shown = rootNames_[i];
    int node = rootNodes_[i];
    if (p == path.end()) return node;  // the root itself: its entry is outside the record
    for (auto it = p; it != path.end(); ++it) {
      shown += "/" + it->string();
      if (std::next(it) == path.end()) {
        parent = node;
        name = it->string();
      }
      // Once a component is missing the walk goes on only to complete `shown`; `parent` then stays
      // -1 unless the missing one was the last.
      if (node < 0) continue;
      const auto& entries = live_[static_cast<size_t>(node)].entries;
      auto found = entries.find(it->string());
      node = found == entries.end() ? -1 : found->second;
    }
    if (parent >= 0 && !live_[static_cast<size_t>(parent)].folder) parent = -1;
    return node;
  }
  return -1;
}

void SKCrashReplay::note(std::string problem) { problems_.push_back(std::move(problem)); }

// Keeps `live_` and `calls_` in step, so both change only here once a new node has been added. The
// caller holds mutex_.
void SKCrashReplay::record(Call call) {
  if (call.kind == Kind::Write) {
    std::string& bytes = live_[static_cast<size_t>(call.node)].bytes;
    // A write beyond the end leaves a gap of zero bytes: 4 bytes at offset 10 of a 6-byte file
    // make it 14 long, with bytes 6 to 9 zero.
    if (bytes.size() < call.offset + call.bytes.size()) bytes.resize(call.offset + call.bytes.size(), '\0');
    bytes.replace(call.offset, call.bytes.size(), call.bytes);
  } else if (call.kind == Kind::Truncate) {
    live_[static_cast<size_t>(call.node)].bytes.clear();
  } else if (changesEntries(call.kind)) {
    applyEntry(live_, call);
  }
  calls_.push_back(std::move(call));
}

// Call it after stopRecording: it reads the record without a lock, and a check that used the table
// would otherwise add to it. Returns how many states were checked. The roots are left holding the
// last of them, not what the recorded work left.
std::size_t SKCrashReplay::replay(const std::function<void(const CrashState&)>& check) {
  std::set<std::vector<std::string>> seen;
  std::size_t checked = 0;
  // Runs from 0, the untouched tree, to the full record, so N calls give N + 1 cuts.
  for (std::size_t cut = 0; cut <= calls_.size(); ++cut) {
    // What the first `cut` calls left: each node's current and flushed bytes, and which entry
    // changes are durable.
    std::vector<std::string> current(live_.size()), flushed(live_.size());
    // What was there at the start counts as flushed; files made later start empty in both.
    for (std::size_t n = 0; n < initial_.size(); ++n) current[n] = flushed[n] = initial_[n].bytes;
    for (std::size_t i = 0; i < cut; ++i) {
      const Call& call = calls_[i];
      std::string& bytes = current[static_cast<size_t>(call.node)];
      if (call.kind == Kind::Write) {
        if (bytes.size() < call.offset + call.bytes.size()) bytes.resize(call.offset + call.bytes.size(), '\0');
        bytes.replace(call.offset, call.bytes.size(), call.bytes);
      } else if (call.kind == Kind::Truncate) {
        bytes.clear();
      } else if (call.kind == Kind::FlushFile) {
        flushed[static_cast<size_t>(call.node)] = bytes;
      }
    }
    // Storing index + 1 leaves 0 for a folder never flushed. After a flush at call 5 the entry is
    // 6, so a create at call 2 is durable (6 > 2) and one at call 7 may be lost.
    std::vector<std::size_t> lastFolderFlush(live_.size(), 0);  // per node: its last flush's index + 1
    for (std::size_t i = 0; i < cut; ++i) {
      if (calls_[i].kind == Kind::FlushFolder) lastFolderFlush[static_cast<size_t>(calls_[i].node)] = i + 1;
    }
    auto flushedAfter = [&](int folder, std::size_t i) { return lastFolderFlush[static_cast<size_t>(folder)] > i; };

    // The changes a crash may lose, each with its choices: an entry change kept or undone; a
    // file's bytes as flushed, as written, or cut in the middle of what was written.
    // Of a rename whose folders were not both flushed, what a crash may undo: the whole rename
    // while neither was, else the side in the folder not flushed.
    enum class Part { Whole, OldNameRemoval, NewName };
    struct Choice {
      bool entry;
      std::size_t index;  // the call (entry) or the node (bytes)
      std::vector<std::string> bytes;  // for bytes: the outcomes, the written bytes last
      Part part = Part::Whole;
    };
    std::vector<Choice> choices;
    for (std::size_t i = 0; i < cut; ++i) {
      const Call& call = calls_[i];
      if (!changesEntries(call.kind)) continue;
      const bool source = flushedAfter(call.folder, i);
      const bool target = call.kind == Kind::Rename ? flushedAfter(call.toFolder, i) : source;
      if (source && target) continue;
      // If only the old folder was flushed, the new name may be missing and the item be under
      // neither name; if only the new one was, the item may be under both. Within one folder the
      // two sides always agree, so the rename is kept or undone whole.
      const Part part = source == target ? Part::Whole : source ? Part::NewName : Part::OldNameRemoval;
      choices.push_back({true, i, {}, part});
    }
    for (std::size_t n = 0; n < current.size(); ++n) {
      if (current[n] == flushed[n]) continue;
      Choice c{false, n, {flushed[n]}, Part::Whole};
      // With "ab" flushed and "abcdefgh" written the outcomes are "ab", "abcd" and "abcdefgh". A
      // half equal to either end is left out, as with a single byte written to an empty file.
      std::string torn = current[n].substr(0, current[n].size() / 2);
      if (torn != flushed[n] && torn != current[n]) c.bytes.push_back(torn);
      c.bytes.push_back(current[n]);
      choices.push_back(std::move(c));
    }
    // Pick 0 is the greatest loss (change undone, bytes as flushed) and width - 1 is no loss; the
    // code below relies on this order.
    auto width = [&](const Choice& c) { return c.entry ? std::size_t{2} : c.bytes.size(); };

    // Every combination while there are few; else the two extremes, each change alone against
    // either, and a fixed sample of mixtures.
    std::vector<std::vector<std::size_t>> picks;
    // A double, because an integer product could wrap: 64 entry changes make 2^64, which would
    // come out as 0 and pass for few.
    double combinations = 1;
    for (const auto& c : choices) combinations *= static_cast<double>(width(c));
    if (combinations <= 256) {
      std::vector<std::size_t> pick(choices.size(), 0);
      for (;;) {
        picks.push_back(pick);
        // Counts like an odometer, first position fastest: widths 2 and 3 give 00, 10, 01, 11, 02,
        // 12. With no choices the single empty pick is kept, so the state without loss is still
        // checked.
        std::size_t k = 0;
        while (k < pick.size() && ++pick[k] == width(choices[k])) pick[k++] = 0;
        if (k == pick.size()) break;
      }
    } else {
      // Nine entry changes, 512 combinations, come down to 2 extremes, 36 single changes and 64
      // samples, 102 picks in all. Repeats among them are mostly dropped by `seen` below.
      std::vector<std::size_t> low(choices.size(), 0), high(choices.size());
      for (std::size_t k = 0; k < choices.size(); ++k) high[k] = width(choices[k]) - 1;
      picks.push_back(low);
      picks.push_back(high);
      for (std::size_t k = 0; k < choices.size(); ++k) {
        for (std::size_t v = 0; v < width(choices[k]); ++v) {
          auto a = low, b = high;
          a[k] = v;
          b[k] = v;
          picks.push_back(a);
          picks.push_back(b);
        }
      }
      std::uint64_t state = 0x9e3779b97f4a7c15ULL ^ cut;
      for (int sample = 0; sample < 64; ++sample) {
        std::vector<std::size_t> pick(choices.size());
        for (std::size_t k = 0; k < choices.size(); ++k) pick[k] = nextRandom(state) % width(choices[k]);
        picks.push_back(pick);
      }
    }

    for (const auto& pick : picks) {
      std::vector<Node> nodes(live_.size());
      // Folders start with their entries from before the recording, and the calls are applied
      // again below. Nodes not yet created at this cut have no name, so they are neither listed
      // nor written.
      for (std::size_t n = 0; n < initial_.size(); ++n) nodes[n] = initial_[n];
      for (std::size_t n = 0; n < live_.size(); ++n) {
        nodes[n].folder = live_[n].folder;
        nodes[n].mode = live_[n].mode;
        nodes[n].bytes = current[n];
      }
      std::map<std::size_t, Part> undone;
      CrashState crash;
      crash.cut = cut;
      if (cut > 0) crash.lastCall = calls_[cut - 1].text;
      for (std::size_t k = 0; k < choices.size(); ++k) {
        const Choice& c = choices[k];
        if (c.entry) {
          if (pick[k] == 0) {
            undone[c.index] = c.part;
            crash.lost.push_back(std::string(c.part == Part::Whole            ? "undone: "
                                             : c.part == Part::NewName        ? "new name undone: "
                                                                              : "old name back: ") +
                                 calls_[c.index].text);
          }
        } else {
          nodes[c.index].bytes = c.bytes[pick[k]];
          // The last outcome is the bytes as written, so only the earlier ones count as lost.
          if (pick[k] + 1 < c.bytes.size())
            crash.lost.push_back(names_[static_cast<int>(c.index)] +
                                 (pick[k] == 0 ? ": bytes as last flushed" : ": bytes cut short"));
        }
      }
      for (std::size_t i = 0; i < cut; ++i) {
        if (!changesEntries(calls_[i].kind)) continue;
        // Later changes are applied even when an earlier one is undone, as unflushed changes may
        // reach the disk in any order. With the create of a lost and its rename to b kept, b still
        // appears, because the rename carries the node itself.
        auto lost = undone.find(i);
        if (lost == undone.end()) applyEntry(nodes, calls_[i]);
        else if (lost->second != Part::Whole) applyEntry(nodes, calls_[i], lost->second != Part::NewName,
                                                         lost->second != Part::OldNameRemoval);
      }
      std::vector<std::string> listing;
      for (std::size_t r = 0; r < roots_.size(); ++r) {
        // Marks where each root begins, so the same item in two different roots does not give
        // equal listings.
        listing.push_back("#" + std::to_string(r));
        listTree(nodes, rootNodes_[r], "", listing);
      }
      // The states after the last call are all checked: a caller may hold them to more (what the
      // writer reported as done must be there), even when an earlier cut left the same state.
      if (!seen.insert(listing).second && cut < calls_.size()) continue;
      // The check finds the state at the real root paths, so whatever the previous state or check
      // left there is cleared first. The root folders themselves stay.
      for (std::size_t r = 0; r < roots_.size(); ++r) {
        for (const auto& entry : fs::directory_iterator(roots_[r])) fs::remove_all(entry.path());
        writeTree(nodes, rootNodes_[r], roots_[r]);
      }
      ++checked;
      check(crash);
    }
  }
  return checked;
}
