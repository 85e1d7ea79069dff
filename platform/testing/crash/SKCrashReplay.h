// platform/testing/crash/SKCrashReplay.h — proves a writer against a power loss: records every
// file system call that changes the folders under test (through SKFileSyscalls), then rebuilds,
// for a crash after each recorded call, every distinct disk state the crash may leave there.
//
// What a crash keeps, as a journalling file system promises no more than POSIX does:
// - a file's bytes are durable once the file was flushed (fsync or fdatasync); bytes written
//   since may come back as the flushed content (a new file: empty), as the new content, or cut in
//   the middle of the new content;
// - a folder's entries (a file or folder made, renamed, removed) are durable once the folder was
//   flushed after the change; until then each such change may be undone, independently of the
//   others. A rename is undone whole while neither of its folders was flushed; once one was,
//   that folder's side stays and the other side may still be undone (the item under both names,
//   or under neither);
// - a file's flush does not make its name durable, nor a folder's flush the bytes of its files.
// Nothing outside the recorded folders is modelled; the folders themselves exist throughout.
//
// One replay at a time per process; the calls may come from any thread while recording.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SKCrashReplay {
 public:
  // One disk state a crash leaves: after the first `cut` recorded calls, with the changes listed
  // in `lost` undone (unflushed bytes and folder entries), described for a failure message.
  struct CrashState {
    std::size_t cut = 0;
    std::string lastCall;  // the last call before the crash ("" for a crash before the first)
    std::vector<std::string> lost;
    std::string describe() const;
  };

  // Takes the trees under `roots` (existing folders, none inside another) as the durable state
  // before the writer runs, and starts recording. Fails the process (abort) when another replay
  // is recording.
  explicit SKCrashReplay(std::vector<std::filesystem::path> roots);
  ~SKCrashReplay();
  SKCrashReplay(const SKCrashReplay&) = delete;
  SKCrashReplay& operator=(const SKCrashReplay&) = delete;

  // Stops recording and compares the record's end state with the disk: anything the writer
  // changed behind the layer is reported by problems().
  void stopRecording();
  // Calls the record could not follow, and differences between its end state and the disk;
  // empty when the record is whole.
  std::vector<std::string> problems() const;
  std::size_t callCount() const { return calls_.size(); }
  // The recorded calls, one line each ("flush folder home/Documents", ...).
  std::vector<std::string> callDescriptions() const;

  // For every cut point (0 … callCount(), a crash before the first call up to one after the
  // last) and every distinct disk state a crash there may leave, rewrites the roots as that state
  // and calls `check`. Every combination of the changes a cut may lose is tried while there are
  // at most 256; beyond that, nothing lost and all lost, each change alone against either, and
  // 64 mixtures drawn with a fixed seed. A state already checked (at this or an earlier cut) is not checked again,
  // except after the last call, where every state is checked.
  // Returns the number of states checked. Call after stopRecording().
  std::size_t replay(const std::function<void(const CrashState&)>& check);

  // One file or folder of the model; a folder's entries name nodes by index.
  struct Node {
    bool folder = false;
    std::string bytes;
    unsigned mode = 0;  // permission bits, as made
    std::map<std::string, int> entries;
  };
  // One recorded call, as the change it made to the model.
  struct Call {
    enum class Kind { Create, Write, Truncate, Rename, Remove, FlushFile, FlushFolder } kind = Kind::Create;
    int node = -1;            // made, written, truncated, moved or flushed
    int folder = -1;          // Create, Remove: the entry's folder; Rename: the source's
    std::string name;
    int toFolder = -1;        // Rename
    std::string toName;
    std::size_t offset = 0;   // Write
    std::string bytes;
    std::string text;         // for messages
  };

 private:
  friend struct SKCrashReplayLayer;
  struct OpenFile {
    int node;
    std::size_t offset;
  };

  // The node at `path` in the live state, or -1; `parent`/`name` receive the entry when the path
  // lies under a root (parent -1 for a path outside every root).
  bool underRoot(const std::filesystem::path& path) const;
  int locate(const std::filesystem::path& path, int& parent, std::string& name, std::string& shown);
  void note(std::string problem);
  void record(Call call);

  std::vector<std::filesystem::path> roots_;
  std::vector<int> rootNodes_;
  std::vector<std::string> rootNames_;
  std::vector<Node> initial_;
  std::vector<Node> live_;
  std::vector<Call> calls_;
  std::map<int, OpenFile> open_;
  std::map<int, std::string> names_;  // where each node was last seen, for messages
  std::vector<std::string> problems_;
  bool recording_ = false;
  mutable std::mutex mutex_;
};
