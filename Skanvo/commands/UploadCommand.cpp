// `skanvo upload`: the browser starts as the app does, so its automatic pass uploads every
// document that needs it; a named document the pass leaves alone (already uploaded, or waiting
// for the user) is uploaded anew the way the document screen asks after a change. The command
// then waits for the services' answers and prints one line per document and account.
#include "Skanvo/commands/UploadCommand.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "HXCloud/core/HXCloudError.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudTask.h"
#include "HXCloud/core/HXCloudTimedCall.h"
#include "HXCloud/core/HXCloudUploadStatus.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/dispatch/MainRunLoop.h"
#include "Skanvo/core/SVTerminalText.h"

namespace fs = std::filesystem;

namespace {

constexpr double kOpenTimeout = 60;
constexpr double kSaveTimeout = 30;

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "skanvo upload: %s\n", SVTerminalText(message).c_str());
  return status;
}

std::string jsonString(const std::string& text) { return PlistValue(text).toJSONString(); }

// How long the answers may take: the task's own limit on each upload (every upload ends by it),
// for at most four at a time, with room for the documents waiting behind them.
double answerTimeout(size_t documents, size_t accounts) {
  const double perUpload = HXCloudTimeLimits::uploadSeconds();
  const double rounds = static_cast<double>((documents * accounts + 3) / 4);
  return perUpload * std::max(1.0, rounds) + 60;
}

// Waits until the services have answered every upload in flight and the statuses their answers
// set are recorded; false when some did not answer in time.
bool waitForAnswers(SVRootDocumentController& browser, size_t documents) {
  const bool answered = MainRunLoop::runUntil([&] { return browser.cloudWorkInFlight() == 0; },
                                              answerTimeout(documents, browser.enabledCloudAccounts().size()));
  SVDocumentHelper::sharedHelper()->uploadStatusQueue()->sync([] {});
  return answered;
}

// Writes the upload statuses to their file and waits for it; false when they could not be saved.
bool saveStatuses() {
  auto helper = SVDocumentHelper::sharedHelper();
  helper->saveUploadStatusToFile();
  return helper->waitUntilUploadStatusSaved(kSaveTimeout);
}

struct Line {
  std::string document, service, account, state, error;
};

// The account's record of the document as the registry holds it now.
Line lineFor(const std::string& name, const std::string& fileName, const HXCloudAccount& account) {
  Line line{name, account.accountType(), account.email(), "none", ""};
  auto record = SVDocumentHelper::sharedHelper()->uploadStatusInfoForFileNameCloudAccount(fileName, account);
  if (!record) {
    if (account.onlyWifiUpload() && HXCloudTask::currentReachabilityStatus() != ReachabilityStatus::reachableViaWiFi)
      line.error = "Wi-Fi only, and not on Wi-Fi now";
    return line;
  }
  auto text = [&](const char* key) {
    auto it = record->find(key);
    return it != record->end() && it->second.asString() ? *it->second.asString() : std::string();
  };
  const std::string status = text(kHXUploadStatusStatus);
  line.state = status == kHXUploadStatusSuccessful ? "uploaded" : status == kHXUploadStatusPending ? "pending" : "error";
  if (line.state == "error") line.error = text(kHXUploadStatusError).empty() ? "file_upload" : text(kHXUploadStatusError);
  return line;
}

std::string stateText(const Line& line) {
  std::string state = line.state == "none" ? "not uploaded" : line.state;
  if (line.state == "error") {
    auto code = HXCloudError::errorCodeFromString(line.error);
    state = "failed: " + (code ? HXCloudError(*code).localizedDescription() + " (" + line.error + ")" : line.error);
  } else if (!line.error.empty()) {
    state += " (" + line.error + ")";
  }
  return state;
}

std::string accountText(const Line& line) {
  auto service = cloudServiceFromType(line.service);
  return (service ? displayNameForCloudService(*service) : line.service) + " " + line.account;
}

void print(const Line& line, bool json) {
  if (json) {
    std::printf("{\"document\":%s,\"service\":%s,\"account\":%s,\"status\":%s,\"error\":%s}\n",
                jsonString(line.document).c_str(), jsonString(line.service).c_str(), jsonString(line.account).c_str(),
                jsonString(line.state).c_str(), line.error.empty() ? "null" : jsonString(line.error).c_str());
    return;
  }
  std::printf("%s\t%s\t%s\n", SVTerminalText(line.document).c_str(), SVTerminalText(accountText(line)).c_str(),
              SVTerminalText(stateText(line)).c_str());
}

}  // namespace

int SVUploadCommandMain(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> names;
  for (const auto& arg : args) {
    if (arg == "--json") json = true;
    else if (arg.size() > 1 && arg[0] == '-') return fail(SVUploadExitUsage, "unknown option '" + arg + "'");
    else names.push_back(arg);
  }
  const auto linked = HXCloudUserDefaults::loadAllAccounts(false);
  if (linked.empty()) {
    return fail(SVUploadExitNoAccount,
                "no cloud account is linked: link one with `skanvo accounts link SERVICE`, then switch its automatic "
                "upload on with `skanvo accounts set SERVICE EMAIL --auto-upload on`");
  }
  // Accounts of services whose connection this build lacks can never upload: say so, rather
  // than send the user to a switch they cannot turn on.
  std::string unavailable;
  bool anyAvailable = false;
  for (const auto& account : linked) {
    if (HXCloudSessionFactory::hasSessionMaker(account->cloudService())) {
      anyAvailable = true;
      continue;
    }
    const std::string name = displayNameForCloudService(account->cloudService());
    if (unavailable.find(name) == std::string::npos) unavailable += (unavailable.empty() ? "" : ", ") + name;
  }
  if (!anyAvailable) {
    return fail(SVUploadExitNoAccount, "nothing can be uploaded: " + unavailable +
                                           " accounts are not available in this build (the connection to the "
                                           "service is not part of it yet)");
  }
  if (HXCloudUserDefaults::loadAllAccounts(true).empty()) {
    return fail(SVUploadExitNoAccount,
                "no linked account uploads automatically: switch it on with `skanvo accounts set SERVICE EMAIL "
                "--auto-upload on` (`skanvo accounts` lists them)");
  }

  // The cloud set-up of the app's start: the services' credentials and the check of the accounts.
  SVAppDelegate::configureCloudStorage();
  SVBrowserSession session;
  const auto& browser = session.browser();
  if (!browser) return fail(SVUploadExitFailed, "the document list could not be shown");
  std::vector<SVFileRepresentationPtr> documents;
  if (names.empty()) {
    for (const auto& entry : browser->fileList())
      if (entry->url()) documents.push_back(entry);
    if (documents.empty()) {
      std::fprintf(stderr, "skanvo upload: no documents yet (`skanvo scan FILE` makes one)\n");
      return SVUploadExitOK;
    }
  } else {
    std::set<const SVFileRepresentation*> seen;
    for (const auto& name : names) {
      auto entry = session.entryForArgument(name, false);
      if (!entry) return fail(SVUploadExitUsage, entry.error().message);
      if (seen.insert(entry->get()).second) documents.push_back(*entry);
    }
  }

  const auto accounts = browser->enabledCloudAccounts();
  auto helper = SVDocumentHelper::sharedHelper();
  if (!names.empty()) {
    for (const auto& entry : documents) {
      const std::string fileName = entry->url()->lastPathComponent();
      // What the list's own pass takes on is not sent twice.
      if (SVRootDocumentController::shouldAutoUploadIsFirstLoad(
              helper->uploadStatusForEnabledAccountsForFileName(accounts, fileName), true))
        continue;
      auto document = std::make_shared<SVDocument>(*entry->url());
      std::optional<bool> opened;
      document->openWithCompletionHandler([&](bool ok) { opened = ok; });
      if (!MainRunLoop::runUntil([&] { return opened.has_value(); }, kOpenTimeout) || !*opened) {
        std::fprintf(stderr, "skanvo upload: \"%s\" could not be opened\n", SVTerminalText(entry->fileName()).c_str());
        continue;
      }
      browser->uploadDocumentForCloudAccountsForceUploadCompareLocalHash(document, accounts, true, true);
      helper->closeDocumentWithCompletionHandler(document, nullptr);
    }
  }

  std::fprintf(stderr, "skanvo upload: waiting for the answers of the cloud services ...\n");
  const bool answered = waitForAnswers(*browser, documents.size());
  SVBrowserSession::settle(30);
  if (!answered) std::fprintf(stderr, "skanvo upload: some services did not answer in time\n");

  int status = SVUploadExitOK;
  for (const auto& entry : documents) {
    for (const auto& account : accounts) {
      Line line = lineFor(entry->fileName(), entry->url()->lastPathComponent(), *account);
      if (line.state != "uploaded") status = SVUploadExitFailed;
      print(line, json);
    }
  }
  if (!saveStatuses()) return fail(SVUploadExitFailed, "the upload statuses could not be saved");
  return status;
}

void SVFinishUploads(const std::string& command, SVRootDocumentController& browser, const std::vector<URL>& documents) {
  if (!browser.autoUploadEnabled()) return;
  MainRunLoop::drainUntilIdle(1);
  if (browser.cloudWorkInFlight() > 0)
    std::fprintf(stderr, "skanvo %s: waiting for the cloud services' answers ...\n", command.c_str());
  const bool answered = waitForAnswers(browser, documents.size());
  MainRunLoop::drainUntilIdle(5);
  if (!answered) std::fprintf(stderr, "skanvo %s: some cloud services did not answer in time\n", command.c_str());
  for (const URL& document : documents) {
    const std::string fileName = document.lastPathComponent();
    for (const auto& account : browser.enabledCloudAccounts()) {
      Line line = lineFor(fs::path(fileName).stem().string(), fileName, *account);
      if (line.state != "error") continue;
      std::fprintf(stderr, "skanvo %s: \"%s\" was not uploaded to %s: %s\n", command.c_str(), line.document.c_str(),
                   accountText(line).c_str(), stateText(line).c_str());
    }
  }
  if (!saveStatuses()) std::fprintf(stderr, "skanvo %s: the upload statuses could not be saved\n", command.c_str());
}
