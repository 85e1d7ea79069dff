/*
 * Replaces real cloud sessions with ones that answer from a script. The constructor registers a
 * session maker for each given service, and the sessions it makes turn an operation into a
 * recorded call, pick the answer set for the account and report it later on a background queue
 * through a delegate or completion. The service object and its sessions share one State under one
 * mutex, whose condition variable wakes tests waiting for calls. Answers and folder listings are
 * read when an operation is called, so they must be set before it.
 */
#include "HXCloud/testing/HXCloudScriptedService.h"

#include <chrono>

#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "platform/dispatch/DispatchQueue.h"

// Held by shared pointer, so a session or a pending answer can still use it after the service
// object is gone.
struct HXCloudScriptedService::State {
  mutable std::mutex mutex;  // guards everything below
  mutable std::condition_variable changed;
  Answer defaultAnswer;
  std::map<std::string, Answer> perAccount;
  std::set<std::string> failingAccounts;
  std::vector<Call> calls;
  std::vector<std::function<void()>> held;
  // A call counts from the moment it is recorded until its answer is given. One scripted as never
  // stays counted for good.
  int outstanding = 0;
  int maxOutstanding = 0;
  int answered = 0;
  int sessionsMade = 0;
  std::map<std::string, std::vector<HXCloudScriptedService::Folder>> folders;  // by parent id

  // The caller holds the mutex. An account's own answer replaces the default entirely, with no
  // merging of single fields, and the copy returned is unaffected by later changes to the script.
  Answer answerFor(const std::string& email) const {
    auto found = perAccount.find(email);
    return found == perAccount.end() ? defaultAnswer : found->second;
  }
};

namespace {

using Outcome = HXCloudScriptedService::Outcome;
using State = HXCloudScriptedService::State;

class HXCloudScriptedSession : public HXCloudSession {
 public:
  HXCloudScriptedSession(HXCloudAccountPtr account, std::shared_ptr<State> state)
      : HXCloudSession(std::move(account)), state_(std::move(state)) {}

  HXCloudFilePtr rootFolder() const override {
    auto root = HXCloudFile::make(displayNameForCloudService(cloudAccount()->cloudService()), true, true);
    auto service = cloudAccount()->cloudService();
    // As the services name their tops: Dropbox's is the empty path, OneNote's and Evernote's have none.
    if (service != HXCloudService::dropbox && service != HXCloudService::oneNote && service != HXCloudService::evernote)
      root->setId("root");
    return root;
  }

  void isAuthorized(AuthorizedCompletion completion) override {
    schedule(baseCall("isAuthorized"), [completion](Outcome outcome, const HXCloudScriptedService::Answer&) {
      completion(outcome == Outcome::succeed);
    });
  }

  void removeAuthorization(RemoveAuthorizationCompletion completion) override {
    auto self = shared_from_this();
    schedule(baseCall("removeAuthorization"), [self, completion](Outcome outcome, const HXCloudScriptedService::Answer&) {
      if (outcome == Outcome::succeed) {
        // The account is removed before the completion runs, so the callback already finds the
        // stored accounts without it.
        HXCloudUserDefaults::removeCloudAccount(self->cloudAccount().get());
        completion(self->cloudAccount(), std::nullopt);
      } else {
        completion(self->cloudAccount(), NSError("com.halvorix.HXCloud", 3, "The account could not be signed out."));
      }
    });
  }

  void loadFolders(const HXCloudFilePtr& folder) override {
    auto call = baseCall("loadFolders");
    call.fileName = folder ? folder->name() : "";
    auto self = shared_from_this();
    // The listing as it stands when asked.
    auto listed = listedFolders(folder);
    // Capturing self keeps the session alive until the answer is given. The delegate is looked up
    // only then, so one set after the call still receives the answer, and with none the answer is
    // dropped.
    schedule(call, [self, folder, listed](Outcome outcome, const HXCloudScriptedService::Answer& answer) {
      auto delegate = self->cloudSessionDelegate();
      if (!delegate) return;
      if (outcome == Outcome::succeed) delegate->cloudSessionDidLoadFolders(self, listed, folder);
      else delegate->cloudSessionLoadFoldersFailedWithError(self, HXCloudError::make(answer.error));
    });
  }

  void upload(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool overwriteExistingFile) override {
    auto call = baseCall("upload");
    call.fileName = file->name();
    call.parentId = parent ? parent->id() : std::nullopt;
    call.overwriteExistingFile = overwriteExistingFile;
    call.localVersion = file->localVersion();
    call.fileUploadStatus = file->fileUploadStatus();
    // Missing data and empty data both record 0.
    call.dataSize = file->fileData() ? file->fileData()->size() : 0;
    auto self = shared_from_this();
    schedule(call, [self, file, parent](Outcome outcome, const HXCloudScriptedService::Answer& answer) {
      // A successful upload with data reports progress once, before the delegate hears of the
      // result: 1200 bytes give 1200 of 1200. A failed one reports none.
      if (auto progress = self->cloudSessionProgressDelegate(); progress && file->fileData() && outcome == Outcome::succeed) {
        auto size = static_cast<std::int64_t>(file->fileData()->size());
        progress->cloudSessionCurrentUploadedBytes(self, size, size);
      }
      auto delegate = self->cloudSessionDelegate();
      if (!delegate) return;
      if (outcome == Outcome::succeed) {
        // An uploaded folder joins the parent's listing, so a later loadFolders on that parent
        // returns it. The cast holds because self was taken from this very class.
        if (file->isFolder()) static_cast<HXCloudScriptedSession&>(*self).addFolder(parent, file->name());
        auto stored = HXCloudFile::make(file->name(), file->isFolder(), false);
        // A version in the scripted answer wins; without one the file's local version is reported
        // as stored.
        stored->setVersion(answer.version ? answer.version : file->localVersion());
        stored->setFileIdentifier(file->fileIdentifier());
        stored->setId("id-" + file->name());
        delegate->cloudSessionDidUploadFile(self, stored);
      } else {
        delegate->cloudSessionUploadFailedForFile(self, file, HXCloudError::make(answer.error));
      }
    });
  }

  void rename(const HXCloudFilePtr& file, const std::string& newFileName, const HXCloudFilePtr& parent,
              bool overwriteExistingFile, CreatePDFBlock) override {
    auto call = baseCall("rename");
    call.fileName = file->name();
    call.newFileName = newFileName;
    call.parentId = parent ? parent->id() : std::nullopt;
    call.overwriteExistingFile = overwriteExistingFile;
    call.fileUploadStatus = file->fileUploadStatus();
    auto self = shared_from_this();
    schedule(call, [self, file, newFileName](Outcome outcome, const HXCloudScriptedService::Answer& answer) {
      auto delegate = self->cloudSessionDelegate();
      if (!delegate) return;
      if (outcome == Outcome::succeed) {
        auto renamed = HXCloudFile::make(newFileName, false, false);
        // Without a scripted version, the fallback here comes from the file's upload status, not
        // from its local version as in upload.
        renamed->setVersion(answer.version ? answer.version : file->getVersionFromUploadStatus());
        delegate->cloudSessionDidRenameFile(self, renamed);
      } else {
        delegate->cloudSessionRenameFailedForFile(self, file, HXCloudError::make(answer.error));
      }
    });
  }

  void move(const std::vector<HXCloudFilePtr>& files, const HXCloudFilePtr&, const HXCloudFilePtr& to) override {
    auto call = baseCall("move");
    for (const auto& file : files) call.fileNames.push_back(file->name());
    call.parentId = to ? to->id() : std::nullopt;
    auto self = shared_from_this();
    schedule(call, [self, files](Outcome outcome, const HXCloudScriptedService::Answer&) {
      auto delegate = self->cloudSessionDelegate();
      if (!delegate) return;
      // A move is all or nothing: the whole list goes back either as moved or as failed, never
      // split between the two.
      if (outcome == Outcome::succeed) delegate->cloudSessionDidMoveFiles(self, files, {});
      else delegate->cloudSessionDidMoveFiles(self, {}, files);
    });
  }

  void downloadSettingsFile(SettingsFileCompletion completion) override {
    schedule(baseCall("downloadSettingsFile"), [completion](Outcome outcome, const HXCloudScriptedService::Answer& answer) {
      if (outcome == Outcome::succeed) {
        auto file = HXCloudFile::make(kHXCloudSettingsFileName, false, false);
        file->setFileData(PlistData{'{', '}'});
        completion(file, nullptr);
      } else {
        completion(nullptr, HXCloudError::make(answer.error));
      }
    });
  }

 private:
  std::vector<HXCloudFilePtr> listedFolders(const HXCloudFilePtr& folder) const {
    std::vector<HXCloudFilePtr> out;
    std::lock_guard lock(state_->mutex);
    // A null folder and a folder without an identifier both look under "". The top listing of
    // Dropbox, OneNote and Evernote is thus keyed by "", while that of the other services is keyed
    // by "root", as rootFolder sets it. An unknown parent gives an empty list.
    auto found = state_->folders.find(folder ? folder->id().value_or("") : "");
    if (found == state_->folders.end()) return out;
    for (const auto& f : found->second) {
      auto record = HXCloudFile::make(f.name, true, false);
      record->setId(f.id);
      if (f.isOneNoteNotebook) record->setIsOneNoteNotebook(true);
      out.push_back(record);
    }
    return out;
  }

  void addFolder(const HXCloudFilePtr& parent, const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    // Uses the same key as listedFolders, and the same "id-" identifier that upload reports:
    // uploading "Scans" stores "id-Scans".
    state_->folders[parent ? parent->id().value_or("") : ""].push_back({name, "id-" + name, false});
  }

  HXCloudScriptedService::Call baseCall(const char* operation) const {
    HXCloudScriptedService::Call call;
    call.operation = operation;
    call.accountEmail = cloudAccount()->email();
    call.accountType = cloudAccount()->accountType();
    return call;
  }

  // Records the call and gives its one answer as scripted.
  void schedule(HXCloudScriptedService::Call call,
                std::function<void(Outcome, const HXCloudScriptedService::Answer&)> respond) {
    // A local copy, so the closures below own the State itself and do not reach it through the
    // session's this pointer.
    auto state = state_;
    // Binds the answer now and leaves the outcome for later, because a held answer is given with
    // its heldOutcome and the others with their own outcome.
    auto giveWith = [state, respond](const HXCloudScriptedService::Answer& answer) {
      return [state, respond, answer](Outcome outcome) {
        {
          // The lock covers only the counters and is released before respond runs. A callback may
          // therefore start another operation or read the counters without deadlock. It also means
          // a call counts as answered slightly before its delegate or completion has been called.
          std::lock_guard lock(state->mutex);
          state->outstanding--;
          state->answered++;
          state->changed.notify_all();
        }
        respond(outcome, answer);
      };
    };
    HXCloudScriptedService::Answer answer;
    {
      std::lock_guard lock(state_->mutex);
      answer = state_->answerFor(call.accountEmail);
      // A held answer is put aside in the same step that records the call: a test that has seen
      // the call and releases what is held must find it there.
      if (answer.outcome == Outcome::hold) {
        state_->held.push_back([give = giveWith(answer), answer] { give(answer.heldOutcome); });
      }
      state_->calls.push_back(std::move(call));
      state_->outstanding++;
      // Updated in the same locked step as the increment, so no peak is missed: a third call made
      // while two are unanswered raises it to 3.
      state_->maxOutstanding = std::max(state_->maxOutstanding, state_->outstanding);
      state_->changed.notify_all();
    }
    auto give = giveWith(answer);
    switch (answer.outcome) {
      case Outcome::never: return;
      case Outcome::hold: return;
      default:
        // Even with no delay the answer goes through the queue, so the operation itself does not
        // call back before returning.
        DispatchQueue::global(DispatchQoS::Background)->asyncAfter(answer.delaySeconds, [give, answer] { give(answer.outcome); });
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

HXCloudScriptedService::HXCloudScriptedService(std::vector<HXCloudService> services)
    : state_(std::make_shared<State>()), services_(std::move(services)) {
  for (auto service : services_) {
    // The registered maker must not keep the State alive. Once the service object and the sessions
    // are gone, the lock fails and the maker returns no session.
    std::weak_ptr<State> weak = state_;
    HXCloudSessionFactory::registerSessionMaker(service, [weak](const HXCloudAccountPtr& account) -> HXCloudSessionPtr {
      auto state = weak.lock();
      if (!state) return nullptr;
      {
        std::lock_guard lock(state->mutex);
        // A refused account gets a null session and is not counted in sessionsMade.
        if (state->failingAccounts.count(account->email())) return nullptr;
        state->sessionsMade++;
      }
      return std::make_shared<HXCloudScriptedSession>(account, state);
    });
  }
}

HXCloudScriptedService::~HXCloudScriptedService() {
  for (auto service : services_) HXCloudSessionFactory::registerSessionMaker(service, nullptr);
  std::lock_guard lock(state_->mutex);
  // Held answers own the State that stores them, a cycle of shared pointers that would never be
  // freed. Clearing the list breaks it and drops those answers without giving them.
  state_->held.clear();
}

void HXCloudScriptedService::setDefaultAnswer(Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->defaultAnswer = answer;
}

void HXCloudScriptedService::setAnswerForAccount(const std::string& email, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->perAccount[email] = answer;
}

void HXCloudScriptedService::failSessionsForAccount(const std::string& email) {
  std::lock_guard lock(state_->mutex);
  // Affects only sessions made from now on; those the account already has keep answering.
  state_->failingAccounts.insert(email);
}

std::vector<HXCloudScriptedService::Call> HXCloudScriptedService::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::vector<HXCloudScriptedService::Call> HXCloudScriptedService::callsOf(const std::string& operation) const {
  std::vector<Call> out;
  // calls() returns a copy made under the lock, so the filtering needs no lock of its own.
  for (auto& call : calls())
    if (call.operation == operation) out.push_back(call);
  return out;
}

bool HXCloudScriptedService::waitForCalls(std::size_t count, double timeoutSeconds) const {
  std::unique_lock lock(state_->mutex);
  // The count covers calls of every operation since construction, not since this wait began: after
  // 3 calls, waiting for two more means asking for 5. It returns at once when the count is already
  // reached, and false when the time runs out first.
  return state_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [&] { return state_->calls.size() >= count; });
}

int HXCloudScriptedService::outstanding() const {
  std::lock_guard lock(state_->mutex);
  return state_->outstanding;
}

int HXCloudScriptedService::maxOutstanding() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxOutstanding;
}

int HXCloudScriptedService::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

int HXCloudScriptedService::sessionsMade() const {
  std::lock_guard lock(state_->mutex);
  return state_->sessionsMade;
}

void HXCloudScriptedService::releaseHeld() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(state_->mutex);
    // Swapping empties the shared list under the lock, so each held answer is released once, and
    // calls held afterwards wait for the next release. The answers are queued at once, without
    // their delaySeconds.
    held.swap(state_->held);
  }
  for (auto& give : held) DispatchQueue::global(DispatchQoS::Background)->async(give);
}

void HXCloudScriptedService::setFolders(const std::string& parentId, std::vector<Folder> folders) {
  std::lock_guard lock(state_->mutex);
  // Replaces the parent's whole list, including folders added by uploads. A loadFolders already
  // under way keeps the listing it took.
  state_->folders[parentId] = std::move(folders);
}
