/*
 * Checks the wrapper tree, the batched file flush and the document life cycle against real files
 * in throwaway folders. The wrapper tests build or read a tree, edit it in memory, write it out
 * and then compare the disk with what was expected. The document tests do the same through a small
 * subclass whose tree they edit directly, so an edit reaches the disk only when a save asks that
 * subclass for its contents. Opens, saves and closes answer through completions, and a helper runs
 * the main loop until the answer arrives, which lets each test read as straight-line code.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/Dispatch.h"
#include "platform/document/NSFileWrapper.h"
#include "platform/document/UIDocument.h"
#include "platform/foundation/NSFileManager.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so the tests check absence with
// fs::exists instead of comparing text.
std::string readText(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller's next line. An existing file is truncated first.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A unique folder that lives as long as the object. It also points SKANVO_HOME into itself, so
// code that asks for the app's home works inside the test's folder. The variable is process-wide,
// so use one instance at a time.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so it needs this writable local string and
    // not a literal.
    std::string pattern = ::testing::TempDir() + "docXXXXXX";
    path_ = ::mkdtemp(pattern.data());
    ::setenv("SKANVO_HOME", (path_ / "home").c_str(), 1);
  }
  // remove_all deletes a symbolic link itself and not its target, which matters for the test that
  // links a folder back to this one.
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A document whose contents are one folder with a text file "note.txt" and files added by tests.
class NoteDocument : public UIDocument {
 public:
  using UIDocument::UIDocument;
  // The live tree, null until the first save or load. Tests edit it directly, and the next save
  // writes those edits.
  NSFileWrapperPtr root;
  std::string loadedNote;
  bool refuse = false;

  // Builds the default tree once, with "hi" as the note, and returns the same object on later
  // saves. Keeping one tree lets a later save see which wrappers were edited since the last one.
  Result<NSFileWrapperPtr> contentsForType(const std::string&) override {
    if (!root) {
      root = NSFileWrapper::directoryWrapper();
      (void)root->addRegularFileWithContentsPreferredFilename(PlistData{'h', 'i'}, "note.txt");
    }
    return root;
  }
  // The refusal comes before any assignment, so a refused load leaves root and loadedNote as they
  // were. An accepted package must contain note.txt, because the lookup result is dereferenced
  // directly; value_or covers only contents that cannot be read.
  Result<void> loadFromContentsOfType(const NSFileWrapperPtr& contents, const std::string&) override {
    if (refuse) return NSError("test", 7, "refused");
    root = contents;
    loadedNote = root->fileWrapperAtPath("note.txt")->regularFileContentsAsString().value_or("");
    return {};
  }
};

// Turns an asynchronous document call into a plain bool: starts it, then runs the main loop for up
// to 10 seconds until the completion has stored its answer. It must be called on the main thread.
bool run(const std::function<void(UIDocument::CompletionHandler)>& op) {
  // Optional, so that "not answered yet" stays distinct from an answer of false.
  std::optional<bool> result;
  op([&](bool ok) {
    EXPECT_TRUE(DispatchQueue::isMainThread());
    result = ok;
  });
  // A timeout is recorded as a test failure here, so a test that expects false cannot pass merely
  // because no answer came.
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return result.has_value(); }, 10));
  return result.value_or(false);
}

}  // namespace

TEST(NSFileWrapper, PathsAreCheckedAndFoldersMadeOnTheWay) {
  auto root = NSFileWrapper::directoryWrapper();
  auto file = root->fileWrapperCreatingAtPath("Images/Enhanced/A.jpg");
  ASSERT_TRUE(file);
  // Compares pointers: the lookup must return the very node that was created, not an equal copy.
  EXPECT_EQ(root->fileWrapperAtPath("Images/Enhanced/A.jpg"), *file);
  EXPECT_TRUE(root->fileWrapperAtPath("Images")->isDirectory());
  // Empty, parent, absolute, doubled-slash and dot paths. The creating call is the telling check,
  // since a lookup would also give null for a well-formed path that simply does not exist.
  for (const char* bad : {"", "../x", "Images/../x", "/etc/passwd", "Images//A.jpg", "Images/./A.jpg"}) {
    EXPECT_EQ(root->fileWrapperAtPath(bad), nullptr) << bad;
    EXPECT_FALSE(root->fileWrapperCreatingAtPath(bad)) << bad;
  }
  // A folder where the file is needed is not replaced.
  EXPECT_FALSE(root->fileWrapperCreatingAtPath("Images/Enhanced"));
}

// The flushes of a list go out together, in batches: each failure is found against its own path
// and the first one in list order is the one reported, whichever batch it is in.
TEST(SKFileIO, FlushTogetherReportsTheFirstFailureInListOrder) {
  TempFolder temp;
  std::vector<fs::path> files;
  for (int i = 0; i < 150; ++i) {
    files.push_back(temp.path() / ("page-" + std::to_string(i)));
    writeText(files.back(), std::to_string(i));
  }
  ASSERT_TRUE(SKFileIO::flushTogether(files, {temp.path()}));

  // A procfs file opens but refuses a flush (EINVAL); a missing file fails to open.
  auto failing = files;
  // The flush failure at 100 comes before the open failure at 140, so EINVAL must win even though
  // the two fail at different steps.
  failing[100] = "/proc/self/stat";
  failing[140] = temp.path() / "missing";
  auto flushed = SKFileIO::flushTogether(failing, {});
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().code, EINVAL);
  EXPECT_NE(flushed.error().message.find("flush \"/proc/self/stat\""), std::string::npos) << flushed.error().message;
  // In one batch, a file that cannot be opened before one that cannot be flushed.
  failing[50] = temp.path() / "missing";
  // The earlier entries stay in the list, so it now fails at 50 (missing), 60 (flush), 100 (flush)
  // and 140 (missing). Entry 50 is first, hence the no-such-file error.
  failing[60] = "/proc/self/stat";
  flushed = SKFileIO::flushTogether(failing, {});
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().code, NSFileNoSuchFileError);
  // Entry 40 now comes before the missing file at 50, so the reported error turns back to EINVAL.
  failing[40] = "/proc/self/stat";
  flushed = SKFileIO::flushTogether(failing, {});
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().code, EINVAL);

  // A folder a file system cannot flush on its own is no failure; a missing folder is.
  EXPECT_TRUE(SKFileIO::flushTogether(files, {temp.path(), "/proc/self/task"}));
  // Every file in this list is good, so the error can only come from the folder list.
  flushed = SKFileIO::flushTogether(files, {temp.path(), temp.path() / "gone"});
  ASSERT_FALSE(flushed);
  EXPECT_NE(flushed.error().message.find("open folder"), std::string::npos) << flushed.error().message;
}

// A file where a folder belongs is replaced by the folder, in the tree and on disk at the next
// save; nothing outside the package is touched.
TEST(NSFileWrapper, FileWhereAFolderBelongsBecomesTheFolder) {
  TempFolder tmp;
  fs::path pkg = tmp.path() / "pkg";
  fs::create_directories(pkg);
  writeText(pkg / "Images", "not a folder");
  auto root = NSFileWrapper::wrapperWithContentsOfURL(URL::fileURLWithPath(pkg.string()));
  ASSERT_TRUE(root);
  auto file = (*root)->fileWrapperCreatingAtPath("Images/Enhanced/A.jpg");
  ASSERT_TRUE(file) << file.error().message;
  (*file)->setRegularFileContents(std::string("jpeg"));
  // The tree changes at once; the file on disk is replaced only by the write that follows.
  EXPECT_TRUE((*root)->fileWrapperAtPath("Images")->isDirectory());
  ASSERT_TRUE((*root)->writeChangesToFolderAtURL(URL::fileURLWithPath(pkg.string())));
  EXPECT_EQ(readText(pkg / "Images/Enhanced/A.jpg"), "jpeg");
}

// Writing the changes into another folder never deletes in the folder the tree was read from:
// an emptied file goes only from the folder being written.
TEST(NSFileWrapper, WritingChangesElsewhereLeavesTheSourceFolderAlone) {
  TempFolder tmp;
  fs::path a = tmp.path() / "a", b = tmp.path() / "b";
  fs::create_directories(a / "sub");
  writeText(a / "sub/x.txt", "original");
  writeText(a / "keep.txt", "keep");
  auto root = NSFileWrapper::wrapperWithContentsOfURL(URL::fileURLWithPath(a.string()));
  ASSERT_TRUE(root);
  (*root)->fileWrapperAtPath("sub/x.txt")->removeRegularFileContents();
  fs::create_directories(b / "sub");
  // The target needs its own copy, or the check that the emptied file disappears from it would
  // prove nothing.
  writeText(b / "sub/x.txt", "old copy");
  ASSERT_TRUE((*root)->writeChangesToFolderAtURL(URL::fileURLWithPath(b.string())));
  EXPECT_EQ(readText(a / "sub/x.txt"), "original");
  EXPECT_FALSE(fs::exists(b / "sub/x.txt"));
  // keep.txt was never edited, yet it must arrive: a folder other than the source also gets the
  // unchanged files it lacks.
  EXPECT_EQ(readText(b / "keep.txt"), "keep");
}

TEST(NSFileWrapper, WritesNewTreeThenOnlyChanges) {
  TempFolder tmp;
  fs::path source = tmp.path() / "source.bin";
  writeText(source, "from-url");
  auto root = NSFileWrapper::directoryWrapper();
  ASSERT_TRUE(root->addRegularFileWithContentsPreferredFilename(PlistData{'a'}, "a.txt"));
  (*root->fileWrapperCreatingAtPath("sub/b.txt"))->setRegularFileContentsFromURL(URL::fileURLWithPath(source));
  (void)root->fileWrapperCreatingAtPath("sub/empty.txt");
  URL url = URL::fileURLWithPath((tmp.path() / "pkg").string());
  ASSERT_TRUE(root->writeNewItemAtURL(url));
  EXPECT_EQ(readText(tmp.path() / "pkg/a.txt"), "a");
  EXPECT_EQ(readText(tmp.path() / "pkg/sub/b.txt"), "from-url");
  // This wrapper was created but never given contents, so it exists in the tree and produces no
  // file.
  EXPECT_FALSE(fs::exists(tmp.path() / "pkg/sub/empty.txt"));
  EXPECT_FALSE(root->writeNewItemAtURL(url));  // never over an existing item

  // The URL's file is no longer needed once saved.
  fs::remove(source);
  EXPECT_EQ(root->fileWrapperAtPath("sub/b.txt")->regularFileContentsAsString(), "from-url");

  // Changes: one replaced, one emptied, one removed.
  auto untouchedTime = fs::last_write_time(tmp.path() / "pkg/sub/b.txt");
  // The first round replaces a.txt and adds c.txt; the second, further down, empties b.txt and
  // removes c.txt. The unchanged modification time in between shows that b.txt was not rewritten.
  root->childNamed("a.txt")->setRegularFileContents(std::string("A2"));
  (void)root->addRegularFileWithContentsPreferredFilename(PlistData{'c'}, "c.txt");
  ASSERT_TRUE(root->writeChangesToFolderAtURL(url));
  EXPECT_EQ(readText(tmp.path() / "pkg/a.txt"), "A2");
  EXPECT_EQ(fs::last_write_time(tmp.path() / "pkg/sub/b.txt"), untouchedTime);
  root->fileWrapperAtPath("sub/b.txt")->removeRegularFileContents();
  root->removeFileWrapperNamed("c.txt");
  ASSERT_TRUE(root->writeChangesToFolderAtURL(url));
  EXPECT_FALSE(fs::exists(tmp.path() / "pkg/sub/b.txt"));
  EXPECT_FALSE(fs::exists(tmp.path() / "pkg/c.txt"));
  EXPECT_TRUE(fs::exists(tmp.path() / "pkg/a.txt"));
  // No staging leftovers.
  for (auto& e : fs::recursive_directory_iterator(tmp.path() / "pkg")) {
    EXPECT_FALSE(SKFileIO::isStagedName(e.path().filename().string())) << e.path();
  }
}

TEST(NSFileWrapper, ReadTreeIsLazyAndNeverFollowsLinks) {
  TempFolder tmp;
  fs::path pkg = tmp.path() / "pkg";
  fs::create_directories(pkg / "Images");
  writeText(tmp.path() / "secret.txt", "outside");
  writeText(pkg / "Images/a.jpg", "inside");
  fs::create_symlink(tmp.path() / "secret.txt", pkg / "Images/link.jpg");
  // Out points at the folder that holds the package itself, so following it would expose
  // secret.txt and lead back into the package.
  fs::create_directory_symlink(tmp.path(), pkg / "Out");
  auto root = NSFileWrapper::wrapperWithContentsOfURL(URL::fileURLWithPath(pkg.string()));
  ASSERT_TRUE(root);
  // The source is checked before the first read, while the contents are still only on disk.
  EXPECT_EQ((*root)->fileWrapperAtPath("Images/a.jpg")->contentSource(), NSFileWrapper::ContentSource::Disk);
  EXPECT_EQ((*root)->fileWrapperAtPath("Images/a.jpg")->regularFileContentsAsString(), "inside");
  // The link is listed in the tree, but as type Other and without readable contents, so its
  // target's text cannot leak in.
  auto link = (*root)->fileWrapperAtPath("Images/link.jpg");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->type(), NSFileWrapper::Type::Other);
  EXPECT_FALSE(link->regularFileContents());
  EXPECT_EQ((*root)->fileWrapperAtPath("Out/secret.txt"), nullptr);

  // Writing below a linked folder replaces the link with a real folder; nothing lands outside.
  auto created = (*root)->fileWrapperCreatingAtPath("Out/new.txt");
  ASSERT_TRUE(created);
  (*created)->setRegularFileContents(std::string("x"));
  ASSERT_TRUE((*root)->writeChangesToFolderAtURL(URL::fileURLWithPath(pkg.string())));
  EXPECT_FALSE(fs::exists(tmp.path() / "new.txt"));
  EXPECT_FALSE(fs::is_symlink(pkg / "Out"));
  EXPECT_EQ(readText(pkg / "Out/new.txt"), "x");
  EXPECT_EQ(readText(tmp.path() / "secret.txt"), "outside");
}

TEST(UIDocument, CreateOpenChangeSaveClose) {
  TempFolder tmp;
  URL url = URL::fileURLWithPath((tmp.path() / "a.note").string());
  auto doc = std::make_shared<NoteDocument>(url);
  EXPECT_EQ(doc->documentState(), UIDocumentStateClosed);
  EXPECT_EQ(doc->fileType(), "note");
  ASSERT_TRUE(run([&](auto c) { doc->saveToURLForSaveOperationCompletionHandler(url, UIDocumentSaveOperation::ForCreating, c); }));
  EXPECT_EQ(doc->documentState(), UIDocumentStateNormal);
  EXPECT_EQ(readText(tmp.path() / "a.note/note.txt"), "hi");

  // Creating over an existing package fails and leaves it alone.
  auto second = std::make_shared<NoteDocument>(url);
  EXPECT_FALSE(run([&](auto c) { second->saveToURLForSaveOperationCompletionHandler(url, UIDocumentSaveOperation::ForCreating, c); }));
  ASSERT_TRUE(second->lastError());
  EXPECT_EQ(second->lastError()->code, NSFileWriteFileExistsError);

  // Editing the tree does not mark the document as changed. Without the recorded change, the close
  // below would find nothing to save.
  doc->root->childNamed("note.txt")->setRegularFileContents(std::string("changed"));
  doc->updateChangeCount(UIDocumentChangeKind::Done);
  EXPECT_TRUE(doc->hasUnsavedChanges());
  // Closing saves the unsaved change.
  ASSERT_TRUE(run([&](auto c) { doc->closeWithCompletionHandler(c); }));
  EXPECT_EQ(doc->documentState(), UIDocumentStateClosed);
  EXPECT_FALSE(doc->hasUnsavedChanges());
  EXPECT_TRUE(run([&](auto c) { doc->closeWithCompletionHandler(c); }));  // already closed

  // A fresh object has no tree of its own, so "changed" can only have come from disk.
  auto reopened = std::make_shared<NoteDocument>(url);
  ASSERT_TRUE(run([&](auto c) { reopened->openWithCompletionHandler(c); }));
  EXPECT_EQ(reopened->loadedNote, "changed");
  EXPECT_EQ(reopened->documentState(), UIDocumentStateNormal);
}

TEST(UIDocument, OpenFailsForMissingOrRefusedContents) {
  TempFolder tmp;
  auto missing = std::make_shared<NoteDocument>(URL::fileURLWithPath((tmp.path() / "none.note").string()));
  EXPECT_FALSE(run([&](auto c) { missing->openWithCompletionHandler(c); }));
  EXPECT_EQ(missing->documentState(), UIDocumentStateClosed);
  ASSERT_TRUE(missing->lastError());

  URL url = URL::fileURLWithPath((tmp.path() / "b.note").string());
  auto doc = std::make_shared<NoteDocument>(url);
  // Writes a valid package first, so the open below can fail only through the refusal.
  ASSERT_TRUE(run([&](auto c) { doc->saveToURLForSaveOperationCompletionHandler(url, UIDocumentSaveOperation::ForCreating, c); }));
  auto refusing = std::make_shared<NoteDocument>(url);
  refusing->refuse = true;
  EXPECT_FALSE(run([&](auto c) { refusing->openWithCompletionHandler(c); }));
  EXPECT_EQ(refusing->documentState(), UIDocumentStateClosed);
  // The subclass's own error, code 7, must arrive unaltered.
  EXPECT_EQ(refusing->lastError()->code, 7);
}

TEST(UIDocument, SaveFailureIsReportedAndFlagged) {
  TempFolder tmp;
  URL url = URL::fileURLWithPath((tmp.path() / "c.note").string());
  auto doc = std::make_shared<NoteDocument>(url);
  ASSERT_TRUE(run([&](auto c) { doc->saveToURLForSaveOperationCompletionHandler(url, UIDocumentSaveOperation::ForCreating, c); }));
  // The content file vanishes before the save that needs it.
  fs::path source = tmp.path() / "gone.jpg";
  writeText(source, "x");
  (*doc->root->fileWrapperCreatingAtPath("x.jpg"))->setRegularFileContentsFromURL(URL::fileURLWithPath(source));
  // The wrapper holds only the URL until a save reads it, so the loss of the file shows up in the
  // save and not in the earlier call.
  fs::remove(source);
  doc->updateChangeCount(UIDocumentChangeKind::Done);
  EXPECT_FALSE(run([&](auto c) { doc->saveWithCompletionHandler(c); }));
  // The state is a set of flags, so the bit is tested with a mask and not by equality.
  EXPECT_TRUE(doc->documentState() & UIDocumentStateSavingError);
  // A failed save keeps the change count, so a later save still has something to write.
  EXPECT_TRUE(doc->hasUnsavedChanges());
  EXPECT_FALSE(fs::exists(tmp.path() / "c.note/x.jpg"));
}

TEST(UIDocument, AutosaveRunsAfterADoneChange) {
  TempFolder tmp;
  auto clock = std::make_shared<FakeDispatchClock>();
  // Installed before the change is recorded, so the autosave delay is measured on the fake clock
  // and the test need not wait 15 real seconds.
  DispatchClock::setShared(clock);
  URL url = URL::fileURLWithPath((tmp.path() / "d.note").string());
  auto doc = std::make_shared<NoteDocument>(url);
  ASSERT_TRUE(run([&](auto c) { doc->saveToURLForSaveOperationCompletionHandler(url, UIDocumentSaveOperation::ForCreating, c); }));
  doc->root->childNamed("note.txt")->setRegularFileContents(std::string("auto"));
  doc->updateChangeCount(UIDocumentChangeKind::Done);
  // Runs the work that is already due without moving the clock; the change must still be unsaved
  // afterwards.
  MainRunLoop::drainUntilIdle();
  EXPECT_TRUE(doc->hasUnsavedChanges());
  // Moves to 16 seconds, one past the 15-second delay. The save then runs on the main queue, so
  // the loop must still be run.
  clock->advance(UIDocument::kAutosaveDelaySeconds + 1);
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return !doc->hasUnsavedChanges(); }, 10));
  // Takes the fake clock out again, so that it does not stay installed for later tests.
  DispatchClock::setShared(nullptr);
  EXPECT_EQ(readText(tmp.path() / "d.note/note.txt"), "auto");
}
