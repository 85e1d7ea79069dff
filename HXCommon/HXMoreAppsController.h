// HXCommon/HXMoreAppsController.h — the "More Apps" table: asks the maker's app-list service for
// the identifiers of its apps, looks each one up in the App Store lookup service and opens an
// app's store page when its row is tapped.
//
// Addresses come from the configuration: "moreApps.appRelayBaseURL" (the app-list service,
// path "/apps" appended) and "moreApps.lookupBaseURL" (the lookup service, path "/lookup"
// appended). A missing setting makes requests fail with HXMoreAppsErrorMissingURL.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/uikit/UITableViewController.h"

// The app-list service's URL ("<moreApps.appRelayBaseURL>/apps"); empty when not configured.
std::string HXAppRelayURL();
// The lookup service's URL ("<moreApps.lookupBaseURL>/lookup"); empty when not configured.
std::string HXiTunesLookupURL();

inline constexpr const char* HXMoreAppsErrorDomain = "com.halvorix.HXCommon.HXMoreApps";
enum : long {
  HXMoreAppsErrorUnexpectedJSON = 0,  // the reply is not a JSON dictionary
  HXMoreAppsErrorServer = 1,          // the reply is a dictionary with an "error_code" entry
  HXMoreAppsErrorMissingURL = 2,      // no URL was given
};

class HXMoreAppsController;
using HXMoreAppsControllerPtr = std::shared_ptr<HXMoreAppsController>;

class HXMoreAppsController : public UITableViewController {
 public:
  using Success = std::function<void(const PlistDictionary& reply)>;
  using Failure = std::function<void(const NSError& error)>;

  HXMoreAppsController() = default;

  // The App Store identifier of the app showing the list; it is left out of the list.
  const std::string& appID() const { return appID_; }
  void setAppID(std::string id) { appID_ = std::move(id); }
  // One lookup record per row, in the order the lookups answered; nullopt after a memory warning
  // until the next fetch.
  const std::optional<PlistArray>& apps() const { return apps_; }
  void setApps(std::optional<PlistArray> apps) { apps_ = std::move(apps); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void didReceiveMemoryWarning() override;

  // Shows the shared "Loading ..." label and spinner on this screen, or takes them away; taking
  // them away connects the table's refresh control, when it has one, to fetchApps (pull to
  // refresh; once per control).
  void showLoadingSpinner(bool show);
  // Starts one fetch of the list and its lookups unless a fetch (of any screen) is running.
  void fetchApps();

  // One GET of `url` with `parameters` as query; `success` gets a reply that is a JSON
  // dictionary, `failure` everything else: HXMoreAppsErrorMissingURL at once for an empty URL,
  // HXMoreAppsErrorServer for a reply with "error_code", HXMoreAppsErrorUnexpectedJSON for a reply
  // that is not a dictionary, the parser's error for one that is not JSON, an NSURLErrorDomain
  // error for a transport failure or an HTTP status outside 200–299. Handlers run on the main
  // queue; an empty handler is skipped.
  static void getURLWithParametersSuccessFailure(const std::string& url, const std::optional<PlistDictionary>& parameters,
                                                 Success success, Failure failure);

  // The row title for a record name: everything before the first "|" or "+".
  static std::string displayNameForTrackName(const std::string& trackName);

  // Table.
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Deselects the row and opens the record's "trackViewUrl" when it is an https URL.
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void lookUpApps(const PlistArray& identifiers, std::uint64_t batch);
  void endFetch();
  // The table's refresh control stops refreshing (every end of a list request).
  void endRefreshing();

  std::string appID_;
  std::optional<PlistArray> apps_;
  // The fetch whose lookups may still change the list; answers of older fetches are dropped.
  std::uint64_t batch_ = 0;
  bool lookupAlertShown_ = false;  // for batch_: one "App Lookup Failed" alert per batch
  std::weak_ptr<UIRefreshControl> connectedRefreshControl_;  // already sends fetchApps
};
