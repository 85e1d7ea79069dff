// HXCloud/services/HXCloudTimedSession.h — the session callers get for a service: it makes a new
// session of that service for every operation, and guarantees the operation EXACTLY ONE report
// even when the service's session gives none, or none in time.
//
// Each operation starts a clock: HXCloudTimeLimits::uploadSeconds() for uploads,
// operationSeconds() for everything else. The first answer of the inner session is handed on
// (with this session named as the one answering, on the thread it came on); when the clock runs
// out first, the operation's failure is reported instead — "connection" for uploads, renames and
// folder listings, every file not moved for a move, false for the sign-in check, no record and
// "connection" for the settings file, the "com.halvorix.HXCloud" error 3 for unlinking — on a
// background thread. Anything the inner session says later is dropped. An operation whose inner
// session cannot be made reports at once as if its clock had run out.
//
// Progress of an upload is handed on until the upload has its report.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "HXCloud/core/HXCloudSession.h"
#include "platform/base/Error.h"

class HXCloudTimedSession : public HXCloudSession {
  struct Private {
    explicit Private() = default;
  };

 public:
  using Maker = std::function<Result<HXCloudSessionPtr>(const HXCloudAccountPtr& account)>;

  // A session over `first` (made by `maker` for `account`), which serves the first operation;
  // later operations get new sessions from `maker`. nullptr stays nullptr.
  static HXCloudSessionPtr wrap(HXCloudSessionPtr first, const HXCloudAccountPtr& account, Maker maker);
  HXCloudTimedSession(Private, HXCloudSessionPtr first, HXCloudAccountPtr account, Maker maker);

  HXCloudFilePtr rootFolder() const override;
  void isAuthorized(AuthorizedCompletion completion) override;
  void removeAuthorization(RemoveAuthorizationCompletion completion) override;
  void loadFolders(const HXCloudFilePtr& folder) override;
  void upload(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool overwriteExistingFile) override;
  void rename(const HXCloudFilePtr& file, const std::string& newFileName, const HXCloudFilePtr& parent,
              bool overwriteExistingFile, CreatePDFBlock createPDFBlock) override;
  void move(const std::vector<HXCloudFilePtr>& files, const HXCloudFilePtr& from, const HXCloudFilePtr& to) override;
  void downloadSettingsFile(SettingsFileCompletion completion) override;

  struct Call;

 private:
  // The session for the next operation: the first one once, then new ones.
  HXCloudSessionPtr nextInner();
  // Starts `call` with its clock, or answers it at once when there is no inner session.
  void start(const std::shared_ptr<Call>& call, double seconds);
  void finished(const std::shared_ptr<Call>& call);

  Maker maker_;
  HXCloudSessionPtr root_;  // for rootFolder(), which asks nothing of the service
  std::mutex mutex_;        // guards first_ and calls_
  HXCloudSessionPtr first_;
  std::set<std::shared_ptr<Call>> calls_;  // operations without their report yet
};
