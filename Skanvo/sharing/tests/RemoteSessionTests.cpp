// The session layer: the report operations, the local-files session and the session manager.
#include <gtest/gtest.h>

#include <fstream>

#include "Skanvo/sharing/HXFileManagerSession.h"
#include "Skanvo/sharing/HXInternetPasswordKeychainItem.h"
#include "Skanvo/sharing/HXSessionManager.h"
#include "Skanvo/sharing/HXWebDavSession.h"
#include "Skanvo/sharing/tests/RemoteSessionTestSupport.h"
#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

namespace {

// Checks how sessions report to their delegate, how the local-files session stays within the
// documents folder, and how the manager turns stored accounts into sessions. Attribute
// dictionaries are shared pointers: the session writes the new status into the very object the
// test holds, and the SessionRecorder notes which callback came. Local listings and refused
// uploads answer before the call returns, whereas deletes answer later through the main queue, so
// the test must pump it. The helper here makes the parent folders first and closes the stream
// within its statement, so the file is complete when it returns.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// Calls the report operations directly on a plain HXSession, with no transfer behind them, to pin
// down which status each one writes and which callback it makes.
TEST(RemoteSession, ReportOperationsChangeTheCallersDictionariesInPlace) {
  auto session = std::make_shared<HXSession>();
  auto recorder = std::make_shared<SessionRecorder>();
  auto source = HXMakeAttributes({{kHXFileSizeKey, 2000}, {kHXFileDateKey, NSDate{1000}}});
  // The parent's resource URL becomes the base URL of the new entry, whose own resource URL is
  // checked only once the upload has finished.
  auto destination = session->uploadAttributesWithFilenameBaseAttributes("a.pdf", {{kHXResourceURLKey, "http://h/d/"}});
  EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusUploading);
  EXPECT_EQ(HXAttributeText(*destination, kHXFileBaseURLKey), "http://h/d/");
  HXTransferRecord record{recorder, source, destination};

  session->updateUploadProgressWithUserInfo(0.25f, record);
  // The expected length is the size of the source, 2000, not something the caller passes with the
  // progress.
  EXPECT_EQ((*destination)[kHXFileProgressInfoKey],
            PlistValue(PlistDictionary{{kHXFileProgressValueKey, 0.25f}, {kHXFileProgressExpectedContentLengthKey, 2000}}));
  session->uploadDidFinishWithUserInfoNewResourceURLNewDateNewSize(record, "http://h/d/a.pdf", (*source)[kHXFileDateKey],
                                                                   (*source)[kHXFileSizeKey]);
  EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusReady);
  EXPECT_EQ(HXAttributeText(*destination, kHXResourceURLKey), "http://h/d/a.pdf");
  EXPECT_EQ((*destination)[kHXFileSizeKey], PlistValue(2000));

  // The cases run in order on the same dictionaries, and each expected status differs from the one
  // before: the destination goes from ready to void, stale and void again, the item from none to
  // stale and then ready. A report that changed nothing would therefore show.
  struct Case { std::function<void()> report; HXAttributesPtr changed; const char* status; const char* event; };
  auto item = HXMakeAttributes();
  Case cases[] = {
      {[&] { session->uploadWithUserInfoFailedWithError(record, std::nullopt); }, destination, kHXFileStatusVoid, "uploadFailed"},
      {[&] { session->downloadDidFinishWithUserInfo(record); }, destination, kHXFileStatusStale, "downloaded"},
      {[&] { session->downloadWithUserInfoFailedWithError(record, NSError("d", 1, "m")); }, destination, kHXFileStatusVoid, "downloadFailed"},
      {[&] { session->deletedFileWithUserInfo({recorder, item, nullptr}); }, item, kHXFileStatusStale, "deleted"},
      {[&] { session->deleteFileWithUserInfoDidFailWithError({recorder, item, nullptr}, std::nullopt); }, item, kHXFileStatusReady, "deleteFailed"},
  };
  for (auto& c : cases) {
    c.report();
    EXPECT_EQ(HXAttributeText(*c.changed, kHXFileStatusKey), c.status) << c.event;
    EXPECT_EQ(recorder->events.back(), c.event);
  }
  // A delegate that has gone is skipped; the dictionaries still change.
  recorder.reset();
  // The destination was left void by the failed download above, so finding it stale proves the
  // write happened without a delegate.
  session->downloadDidFinishWithUserInfo(record);
  EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusStale);
}

TEST(RemoteSession, LocalFilesListRefuseUploadsAndDeleteOnlyInsideTheDocumentsFolder) {
  SessionTestHome home;
  // Type "0" needs no stored account; the session's own lookup then fills in an empty account
  // name.
  auto session = HXSessionManager::sharedManager().sessionFromKeychainLookup({{kHXServiceTypeKey, "0"}});
  ASSERT_TRUE(std::dynamic_pointer_cast<HXFileManagerSession>(session));
  EXPECT_FALSE(session->isRemote());
  EXPECT_EQ(session->keychainLookup(), (PlistDictionary{{kHXServiceTypeKey, "0"}, {kHXAccountNameKey, ""}}));
  const fs::path documents = AppHome::documentDirectory();
  EXPECT_EQ(session->rootURL(), URL::fileURLWithPath(documents.string(), true).absoluteString());
  write(documents / "scan.pdf", "%PDF");
  write(documents / "empty.txt", "");
  write(documents / "Folder" / "inner.jpg", "jpg");
  // This file lies outside the documents folder, in a scratch folder beside it, and must survive
  // everything below.
  const fs::path outside = home.home.scratch() / "keep.txt";
  write(outside, "mine");

  auto recorder = std::make_shared<SessionRecorder>();
  session->loadDirectoryWithAttributesDelegate(session->baseAttributesWithURL(*session->rootURL()), recorder);
  ASSERT_EQ(recorder->events, std::vector<std::string>{"loaded"});  // before the call returned
  std::vector<std::string> names;
  for (const auto& entry : recorder->contents) {
    names.push_back(HXAttributeText(*entry, kHXFileNameKey));
    // Each entry carries the lookup of its session, so an entry on its own is enough to find the
    // session again.
    EXPECT_EQ((*entry)[kHXFileKeyChainLookupKey], PlistValue(*session->keychainLookup()));
  }
  // The order of a directory listing is not fixed, so the names are sorted first. "inner.jpg" is
  // missing from the expected names because the listing goes one level deep.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Folder", "scan.pdf"}));  // the empty file is left out

  // One folder does not exist; the other exists but lies outside the documents folder. Both must
  // end in a failed load.
  for (const std::string& folder : {URL::fileURLWithPath((documents / "missing").string(), true).absoluteString(),
                                    URL::fileURLWithPath(outside.parent_path().string(), true).absoluteString()}) {
    session->loadDirectoryWithAttributesDelegate(session->baseAttributesWithURL(folder), recorder);
    EXPECT_EQ(recorder->events.back(), "loadFailed") << folder;
  }

  auto destination = session->uploadAttributesWithFilenameBaseAttributes("x.pdf", {{kHXResourceURLKey, *session->rootURL()}});
  EXPECT_EQ(session->uploadFileWihAttributesToDestinationWithAttrbutesDelegate(HXMakeAttributes(), destination, recorder),
            nullptr);
  EXPECT_EQ(recorder->events.back(), "uploadFailed");
  // The failed loads left an error in the recorder; the refused upload reports none, which empties
  // it again.
  EXPECT_FALSE(recorder->error);
  EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusVoid);

  // The last field names a file that must still exist after a refused delete and stays empty where
  // the delete should succeed. The second address begins with the documents path but climbs out
  // through "..", so comparing the start of the text would not be enough. The third is the
  // documents folder itself, which must not be deleted either.
  struct Case { std::string url; const char* event; const char* status; fs::path kept; } cases[] = {
      {URL::fileURLWithPath(outside.string()).absoluteString(), "deleteFailed", kHXFileStatusReady, outside},
      {"file://" + documents.string() + "/../scratch/keep.txt", "deleteFailed", kHXFileStatusReady, outside},
      {URL::fileURLWithPath(documents.string(), true).absoluteString(), "deleteFailed", kHXFileStatusReady, documents / "scan.pdf"},
      {URL::fileURLWithPath((documents / "Folder").string(), true).absoluteString(), "deleted", kHXFileStatusStale, {}},
  };
  for (const auto& c : cases) {
    auto item = HXMakeAttributes({{kHXResourceURLKey, c.url}});
    session->deleteFileWithAttributesDelegate(item, recorder);
    // Right after the call the entry is only marked as being deleted; the final status is written
    // once the main queue runs, together with the callback.
    EXPECT_EQ(HXAttributeText(*item, kHXFileStatusKey), kHXFileStatusDeleting) << c.url;
    ASSERT_TRUE(recorder->waitForEvent(5)) << c.url;
    EXPECT_EQ(recorder->events.back(), c.event) << c.url;
    EXPECT_EQ(HXAttributeText(*item, kHXFileStatusKey), c.status) << c.url;
    if (!c.kept.empty()) {
      EXPECT_TRUE(fs::exists(c.kept)) << c.url;
    }
  }
  EXPECT_FALSE(fs::exists(documents / "Folder"));
  EXPECT_TRUE(fs::exists(documents / "scan.pdf"));
}

TEST(RemoteSession, TheManagerMakesASessionPerAccountType) {
  SessionTestHome home;
  for (int type : {HXServiceTypeWebDAV, HXServiceTypeWebDAVNoCertificateCheck, HXServiceTypeDropbox}) {
    // The item is gone at the end of each round, so the sessions below can only be built from what
    // the keychain stored.
    HXInternetPasswordKeychainItem item("joe", type);
    // The keychain tells items apart by server, not by type.
    item.setServer(type == HXServiceTypeWebDAV ? "dav.example.org" : "dav" + std::to_string(type) + ".example.org");
    item.setProtocol("htps");
    item.setPath("/my files");
    item.setPort(8443);
    item.setPassword("pw");
    ASSERT_TRUE(item.save().ok());
  }
  // The lookup holds just type and name; server, path, port and password have to come from the
  // stored item.
  auto checked = std::dynamic_pointer_cast<HXWebDavSession>(HXSessionManager::sharedManager().sessionFromKeychainLookup(
      {{kHXServiceTypeKey, "3"}, {kHXAccountNameKey, "joe"}}));
  ASSERT_TRUE(checked);
  EXPECT_TRUE(checked->isRemote());
  EXPECT_TRUE(checked->validatesSecureCert());
  // "htps" turns back into "https", the space in the path is escaped and a closing slash is added.
  // The port stays out of the URL and is kept separately.
  EXPECT_EQ(checked->rootURL(), "https://dav.example.org/my%20files/");
  EXPECT_EQ(checked->port(), 8443);
  EXPECT_EQ(checked->keychainLookup(), (PlistDictionary{{kHXServiceTypeKey, "3"}, {kHXAccountNameKey, "joe"}}));
  auto unchecked = std::dynamic_pointer_cast<HXWebDavSession>(HXSessionManager::sharedManager().sessionFromKeychainLookup(
      {{kHXServiceTypeKey, "7"}, {kHXAccountNameKey, "joe"}}));
  ASSERT_TRUE(unchecked);
  EXPECT_FALSE(unchecked->validatesSecureCert());

  // The Dropbox account was saved above, so the empty answer is due to its type and not to a
  // missing account.
  EXPECT_FALSE(HXSessionManager::sharedManager().sessionFromKeychainLookup({{kHXServiceTypeKey, "1"}, {kHXAccountNameKey, "joe"}}));
  ASSERT_TRUE(HXInternetPasswordKeychainItem::findItemForAccountOfType("joe", 3)->deleteItem().ok());
  // The session made earlier is still held here, yet the manager must go by the keychain and give
  // none for a deleted account.
  EXPECT_FALSE(HXSessionManager::sharedManager().sessionFromKeychainLookup({{kHXServiceTypeKey, "3"}, {kHXAccountNameKey, "joe"}}));
  EXPECT_FALSE(HXSessionManager::sharedManager().sessionFromKeychainItem(nullptr));

  // The iDisk form keeps the user name before its "@"; a port of 0 is none.
  HXWebDavSession idisk("http://h/", "/p/", 0, "joe@example.org", "pw", true, true);
  EXPECT_EQ(idisk.username(), "joe");
  EXPECT_FALSE(idisk.port());
  // The server ends with a slash and the path begins with one; joining them must leave a single
  // slash.
  EXPECT_EQ(idisk.rootURL(), "http://h/p/");
}
