// Skanvo/settings/SVMoreAppsController.h — the maker's other apps: the app-list service names
// their store identifiers, the store lookup service gives one record per identifier (its first
// "results" element), and each record is a row with icon, name and description; a tap opens the
// record's store page.
//
// Addresses are configuration values: "moreApps.appRelayBaseURL" (the app-list service, path
// "/apps" appended) and "moreApps.lookupBaseURL" (the lookup service, path "/lookup"
// appended); the opener sets the app's own store identifier, which is left out of the list.
// A missing address fails the request with SVMoreAppsErrorMissingURL. Every request gives up
// after kSVMoreAppsTimeoutSeconds.
//
// Every appearance fetches the list again, unless a fetch (of any instance) is waiting for its
// list: one fetch at a time, by a process-wide flag tested and set under one lock. The flag is
// cleared when the lookups are sent; answers of an earlier fetch's lookups are then dropped, so
// rows are never duplicated. Rows follow the order in which the lookups answer.
//
// Threads: the callbacks arrive on the main queue; `apps` and the table change only there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITableViewController.h"

class SVMoreAppsController;
using SVMoreAppsControllerPtr = std::shared_ptr<SVMoreAppsController>;

inline constexpr const char* SVMoreAppsErrorDomain = "com.halvorix.SkanvoIPhone.SVMoreApps";
enum : long {
  SVMoreAppsErrorUnexpectedJSON = 0,  // the answer is not a JSON object
  SVMoreAppsErrorServer = 1,          // the answer object has an "error_code" member
  SVMoreAppsErrorMissingURL = 2,      // no address was given
};
// The user-info key of the answer (as JSON text) in the errors 0 and 1.
inline constexpr const char* kSVMoreAppsJSONResponseKey = "json-response";
// The longest one request may take, connection included (seconds).
inline constexpr double kSVMoreAppsTimeoutSeconds = 20;

// The app-list service's address ("<moreApps.appRelayBaseURL>/apps"); empty when not configured.
std::string SVMoreAppsListURL();
// The store lookup service's address ("<moreApps.lookupBaseURL>/lookup"); empty when not configured.
std::string SVMoreAppsLookupURL();

class SVMoreAppsController : public UITableViewController {
 public:
  using Success = std::function<void(const PlistDictionary& answer)>;
  using Failure = std::function<void(const NSError& error)>;

  explicit SVMoreAppsController(UITableViewStyle style = UITableViewStylePlain);
  // Stops the icon fetches still under way: nothing is left running for a screen that is gone.
  ~SVMoreAppsController() override;

  // The app's own store identifier; skipped in the list.
  const std::string& appID() const { return appID_; }
  void setAppID(std::string id) { appID_ = std::move(id); }
  // One store record (a JSON object) per row, in the order the lookups answered.
  const PlistArray& apps() const { return apps_; }
  void setApps(PlistArray apps) { apps_ = std::move(apps); }
  // Lookups of the current fetch that have not answered yet.
  int pendingLookups() const { return pendingLookups_; }
  // Whether any instance's fetch is waiting for its app list.
  static bool isFetchRunning();

  // Title "More Apps", an empty table footer, the loading label and spinner.
  void viewDidLoad() override;
  // fetchApps, on every appearance.
  void viewWillAppear(bool animated) override;

  // Starts one fetch unless one is running.
  void fetchApps();
  // Shows the process's one "Loading ..." label and spinner on this screen's view, or takes them
  // away.
  void showLoadingSpinner(bool show);
  // The shared loading label; nullptr before its first use.
  static UILabelPtr loadingLabel();

  // One GET of `url` with `parameters` as its query; `success` gets an answer that is a JSON
  // object without "error_code", `failure` everything else: SVMoreAppsErrorMissingURL (no
  // request made) for a missing or empty address, SVMoreAppsErrorServer, SVMoreAppsErrorUnexpectedJSON,
  // the parser's error for a body that is not JSON, an NSURLErrorDomain error for a transport
  // failure, a timeout or an HTTP status outside 200–299. Each failure is logged at error level
  // as "SVMoreApps Error: <description>". Callbacks run on the main queue.
  static void getURLWithParametersSuccessFailure(const std::optional<std::string>& url,
                                                 const std::optional<PlistDictionary>& parameters, Success success,
                                                 Failure failure);
  // The row text for a record's "trackName": the part before the first "|" or "+".
  static std::string displayNameForTrackName(const std::string& trackName);

  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Deselects the row and opens the record's "trackViewUrl" when it is https; another address is
  // refused with an alert.
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void listArrived(const PlistDictionary& answer, std::uint64_t fetch);
  void listFailed();

  std::string appID_;
  PlistArray apps_;
  std::uint64_t fetch_ = 0;  // the fetch whose lookups may still add rows
  int pendingLookups_ = 0;   // of fetch_
  // The image views given an icon to fetch, held so that their fetches can be stopped even after
  // their cells are gone (a fetch outlives the view it was for).
  std::vector<std::shared_ptr<UIImageView>> iconViews_;
};
