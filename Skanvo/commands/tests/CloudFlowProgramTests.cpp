// A WebDAV account's whole life as a user meets it, run as the program against Apache httpd with
// mod_dav: linked, given a folder, uploaded to, its document renamed, its folder changed, unlinked.
// What counts is what the server holds: one copy of the document, under its new name, in the new
// folder.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/testing/ApacheDavServer.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

// Every file the server keeps under its collection, as paths below it ("Scans/Doc.pdf").
std::vector<std::string> filesOnServer(const ApacheDavServer& server) {
  std::vector<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(server.root()))
    if (item.is_regular_file()) files.push_back(fs::relative(item.path(), server.root()).string());
  std::sort(files.begin(), files.end());
  return files;
}

// A collection of the server's, made as the server's own user could write it.
void makeCollection(const ApacheDavServer& server, const std::string& name) {
  fs::create_directories(server.root() / name);
  fs::permissions(server.root() / name, fs::perms::all);
}

std::string uploadStateOf(const std::string& name) {
  auto run = runSkanvo("list --json", false);
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto entry = nlohmann::json::parse(line);
    if (entry["name"] == name) return entry["upload"];
  }
  return "(not listed)";
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnvironment() { ::unsetenv(name_); }

 private:
  const char* name_;
};

}  // namespace

TEST(CloudFlowProgram, RenamesAndFolderChangesMoveTheOneCopyOnTheServer) {
  TempHome home;
  ApacheDavServer server("alice", "open sesame");
  ASSERT_TRUE(server.available()) << server.whyUnavailable();
  makeCollection(server, "Scans");
  makeCollection(server, "Archive");
  const fs::path passwordFile = home.scratch() / "password";
  ASSERT_TRUE(NSFileManager::writeDataAtomically(passwordFile, std::string_view("open sesame\n")).ok());
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";

  auto scanned = runSkanvo("scan " + sample.string(), false);
  ASSERT_EQ(scanned.status, 0) << scanned.out;
  std::string made;
  std::istringstream lines(scanned.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) made = line;
  const std::string name = fs::path(made).stem().string();
  ASSERT_FALSE(name.empty()) << scanned.out;

  auto link = runSkanvo("accounts link webdav --url " + server.url() + " --user alice --password-file " +
                        passwordFile.string());
  ASSERT_EQ(link.status, 0) << link.out << server.errorLog();
  auto chosen = runSkanvo("accounts folder webdav alice /Scans");
  ASSERT_EQ(chosen.status, 0) << chosen.out;
  ASSERT_EQ(runSkanvo("accounts set webdav alice --auto-upload on --wifi-only off").status, 0);

  auto uploaded = runSkanvo("upload");
  ASSERT_EQ(uploaded.status, 0) << uploaded.out;
  EXPECT_EQ(filesOnServer(server), (std::vector<std::string>{".skanvosettings", "Scans/" + name + ".pdf"}));

  auto renamed = runSkanvo("rename \"" + name + "\" Receipt");
  ASSERT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_EQ(filesOnServer(server), (std::vector<std::string>{".skanvosettings", "Scans/Receipt.pdf"}));
  EXPECT_EQ(uploadStateOf("Receipt"), "uploaded");

  auto moved = runSkanvo("accounts folder webdav alice /Archive");
  ASSERT_EQ(moved.status, 0) << moved.out;
  EXPECT_EQ(filesOnServer(server), (std::vector<std::string>{".skanvosettings", "Archive/Receipt.pdf"}));
  EXPECT_EQ(uploadStateOf("Receipt"), "uploaded");

  // Nothing is left to send: the next upload finds the copy where it is.
  auto again = runSkanvo("upload");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(filesOnServer(server), (std::vector<std::string>{".skanvosettings", "Archive/Receipt.pdf"}));

  auto unlinked = runSkanvo("accounts unlink webdav alice");
  ASSERT_EQ(unlinked.status, 0) << unlinked.out;
  auto accounts = runSkanvo("accounts --json", false);
  EXPECT_EQ(accounts.out, "");
  EXPECT_EQ(uploadStateOf("Receipt"), "none");
  EXPECT_EQ(filesOnServer(server), (std::vector<std::string>{".skanvosettings", "Archive/Receipt.pdf"}));
}

// A server that takes connections and never answers.
class SilentServer {
 public:
  explicit SilentServer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0;
  }
  ~SilentServer() { ::close(fd_); }
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

// An upload that got no answer in time failed ("connection") and left nothing in flight: listing
// shows that failure as it is stored, and sends nothing of its own.
TEST(CloudFlowProgram, TheListShowsTheStoredStateOfAFailedUpload) {
  TempHome home;
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  auto scanned = runSkanvo("scan " + sample.string(), false);
  ASSERT_EQ(scanned.status, 0) << scanned.out;
  int port = 0;
  {
    ApacheDavServer server("alice", "open sesame");
    ASSERT_TRUE(server.available()) << server.whyUnavailable();
    port = std::stoi(server.url().substr(server.url().rfind(':') + 1));
    const fs::path passwordFile = home.scratch() / "password";
    ASSERT_TRUE(NSFileManager::writeDataAtomically(passwordFile, std::string_view("open sesame\n")).ok());
    ASSERT_EQ(runSkanvo("accounts link webdav --url " + server.url() + " --user alice --password-file " +
                        passwordFile.string()).status, 0);
    ASSERT_EQ(runSkanvo("accounts folder webdav alice /").status, 0);
    ASSERT_EQ(runSkanvo("accounts set webdav alice --auto-upload on --wifi-only off").status, 0);
  }
  // The server's address now takes the upload and never answers it.
  SilentServer silent(port);
  ASSERT_TRUE(silent.listening());
  ScopedEnvironment limit("SKANVO_CLOUD_UPLOADTIMEOUTSECONDS", "2");

  auto failed = runSkanvo("upload --json", false);
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.out.find("\"error\":\"connection\""), std::string::npos) << failed.out;
  auto listed = runSkanvo("list --json", false);
  ASSERT_EQ(listed.status, 0);
  const std::string name = nlohmann::json::parse(listed.out.substr(0, listed.out.find('\n')))["name"];
  for (int run = 0; run < 2; ++run) EXPECT_EQ(uploadStateOf(name), "error") << "listing " << run + 1;
}

// A user who never links a cloud account hears nothing of cloud credentials or of the optional
// ad-conversion ping; the credentials a service needs are named where that service is linked.
TEST(CloudFlowProgram, MissingCredentialsAreNamedOnlyWhereTheServiceIsLinked) {
  TempHome home;
  for (const char* command : {"accounts", "accounts list", "list", "camera"}) {
    auto run = runSkanvo(command);
    EXPECT_EQ(run.out.find("configuration values not set"), std::string::npos) << command << ": " << run.out;
    EXPECT_EQ(run.out.find("ad conversion"), std::string::npos) << command << ": " << run.out;
  }
  auto link = runSkanvo("accounts link box");
  EXPECT_EQ(link.status, 1) << link.out;
  EXPECT_NE(link.out.find("configuration values not set: box.clientId, box.clientSecret"), std::string::npos) << link.out;
}

// A keychain this run cannot use (another key) or one that lost the password (a damaged file,
// set aside) stops the command with the reason: the server never sees a sign-in with an empty
// password, and the right key afterwards finds everything again.
TEST(CloudFlowProgram, AnUnusableKeychainStopsTheAccountInsteadOfAnEmptyPassword) {
  TempHome home;
  ApacheDavServer server("alice", "open sesame");
  ASSERT_TRUE(server.available()) << server.whyUnavailable();
  makeCollection(server, "Scans");
  const fs::path passwordFile = home.scratch() / "password";
  ASSERT_TRUE(NSFileManager::writeDataAtomically(passwordFile, std::string_view("open sesame\n")).ok());
  auto link = runSkanvo("accounts link webdav --url " + server.url() + " --user alice --password-file " +
                        passwordFile.string());
  ASSERT_EQ(link.status, 0) << link.out << server.errorLog();
  const fs::path keychain = home.home() / "Library" / "Keychains" / "skanvo.keychain";
  ASSERT_TRUE(fs::exists(keychain));

  {
    ScopedEnvironment wrongKey("SKANVO_KEYCHAIN_KEY", std::string(64, '1').c_str());
    auto refused = runSkanvo("accounts folders webdav alice");
    EXPECT_EQ(refused.status, 1) << refused.out;
    // The app lock is read from the keychain before any command runs, so the run stops there.
    EXPECT_NE(refused.out.find("the keychain cannot be opened: The keychain"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("belongs to another key"), std::string::npos) << refused.out;
  }
  auto listed = runSkanvo("accounts folders webdav alice", false);
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out, "Scans\n");

  // One byte of the sealed items changed: the file fails its check and is set aside.
  auto sealed = NSFileManager::contentsAtPath(keychain).value();
  sealed[sealed.size() - 3] ^= 0x5a;
  ASSERT_TRUE(NSFileManager::writeDataAtomically(keychain, sealed).ok());
  for (int run = 0; run < 2; ++run) {  // the damaged file's run, and the next one
    auto lost = runSkanvo("accounts folders webdav alice");
    EXPECT_EQ(lost.status, 1) << lost.out;
    EXPECT_NE(lost.out.find("The password of the WebDAV account alice is no longer in the keychain; link the account again"),
              std::string::npos) << lost.out;
  }
  EXPECT_EQ(server.errorLog().find("authentication failure"), std::string::npos) << server.errorLog();
}
