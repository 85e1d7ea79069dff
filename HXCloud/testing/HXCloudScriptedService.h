// HXCloud/testing/HXCloudScriptedService.h — a scripted stand-in for the cloud services, for the
// tests of the cloud framework and of everything built on it (browser, sharing).
//
// While an HXCloudScriptedService object lives, HXCloudSessionFactory makes HXCloudScriptedSession
// objects for its services. Each session records every call in the service's log and answers it
// EXACTLY ONCE with what the test scripted — from a worker thread (the global background queue),
// after the scripted delay — or never, or when the test releases it (`hold`), to test time limits
// and late answers. It never answers on the caller's thread.
//
// The script is read when a call is made: per account e-mail when set, else the default answer.
// Thread-safe. Only one scripted service may live at a time (it owns the factory's makers).
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudSession.h"
#include "HXCloud/core/HXCloudSessionFactory.h"

class HXCloudScriptedService {
 public:
  // How a call is answered.
  enum class Outcome {
    succeed,  // the success answer (upload: the stored copy; move: every file moved; …)
    fail,     // the failure answer with `error` (move: every file not moved; isAuthorized: false)
    never,    // no answer at all
    hold,     // answered as `heldOutcome` when the test calls releaseHeld()
  };
  struct Answer {
    Outcome outcome = Outcome::succeed;
    HXCloudError::ErrorCode error = HXCloudError::ErrorCode::fileUpload;
    // The version reported for an uploaded or renamed copy (default: the request's localVersion).
    std::optional<std::string> version;
    double delaySeconds = 0;                // before the answer is given
    Outcome heldOutcome = Outcome::succeed;  // for `hold`
  };
  // One recorded call.
  struct Call {
    std::string operation;  // "upload", "rename", "move", "loadFolders", "isAuthorized",
                            // "removeAuthorization", "downloadSettingsFile"
    std::string accountEmail;
    std::string accountType;
    std::string fileName;     // upload/rename: the record's name; loadFolders: the folder's
    std::string newFileName;  // rename
    std::vector<std::string> fileNames;  // move
    std::optional<std::string> parentId;
    bool overwriteExistingFile = false;
    std::optional<std::string> localVersion;
    std::optional<PlistDictionary> fileUploadStatus;
    std::size_t dataSize = 0;
  };

  // Registers makers for `services` (default: every service but WebDAV).
  explicit HXCloudScriptedService(std::vector<HXCloudService> services = {
                                      HXCloudService::googleDrive, HXCloudService::dropbox, HXCloudService::oneDrive,
                                      HXCloudService::oneNote, HXCloudService::box, HXCloudService::evernote});
  // Unregisters the makers. Answers still on their way are given (their sessions keep the state
  // alive); held answers are dropped.
  ~HXCloudScriptedService();
  HXCloudScriptedService(const HXCloudScriptedService&) = delete;
  HXCloudScriptedService& operator=(const HXCloudScriptedService&) = delete;

  void setDefaultAnswer(Answer answer);
  void setAnswerForAccount(const std::string& email, Answer answer);
  // The factory makes no session for this account (as when no credentials are stored).
  void failSessionsForAccount(const std::string& email);

  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& operation) const;
  // Waits (real time) until at least `count` calls were made; false on timeout.
  bool waitForCalls(std::size_t count, double timeoutSeconds) const;
  // Calls made and not yet answered (never/hold included), and the most there ever were at once.
  int outstanding() const;
  int maxOutstanding() const;
  // Answers given so far.
  int answered() const;
  // Gives every held answer now (each as its heldOutcome, from a worker thread).
  void releaseHeld();
  // Sessions made so far.
  int sessionsMade() const;

  // A scripted folder tree, shared by every account. A listing of a folder answers the folders set
  // for its id (the root's id, "" for a root without one: Dropbox, OneNote, Evernote), none when
  // nothing is set; a folder made by an upload joins its parent's folders with id "id-<name>".
  struct Folder {
    std::string name;
    std::string id;
    bool isOneNoteNotebook = false;
  };
  void setFolders(const std::string& parentId, std::vector<Folder> folders);

  struct State;  // shared with the sessions (opaque)

 private:
  std::shared_ptr<State> state_;
  std::vector<HXCloudService> services_;
};
