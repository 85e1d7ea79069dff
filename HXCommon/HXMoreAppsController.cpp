/*
 * Fills a table with other apps: one request fetches a list of identifiers, then a lookup per
 * identifier brings the record that becomes a row. Both use the same JSON request helper, whose
 * network answers arrive on the main queue, where the table also reads the list. A process-wide
 * flag lets one list request run at a time, but it is lifted without waiting for the lookups; the
 * batch number is what keeps late answers out of a newer list. Rows therefore appear one by one,
 * in the order the answers arrive.
 */
#include "HXCommon/HXMoreAppsController.h"

#include <cmath>
#include <mutex>
#include <set>

#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIImageView+HXNetworking.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/locale/NSBundle.h"
#include "platform/locale/NSLocale.h"
#include "platform/net/NSJSONSerialization.h"
#include "platform/net/NSURLSession.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"

namespace {

constexpr const char* kCellIdentifier = "SVMoreAppsCell";

// This screen's texts come from the app's own strings table, not the framework's.
std::string text(const std::string& key) { return NSLocalizedString(key, ""); }

// Shared by every instance: while one screen fetches, another's fetch does nothing.
std::mutex busyMutex;
bool busy = false;  // guarded by busyMutex

// A fetch that set the flag must come back here with false on every way out, or no screen of the
// process can fetch again.
void setBusy(bool value) {
  std::lock_guard lock(busyMutex);
  busy = value;
}

// The one "Loading ..." label and spinner of the process, made on first use (main queue only).
UILabelPtr& loadingLabel() {
  static UILabelPtr label;
  return label;
}
UIActivityIndicatorViewPtr& loadingIndicator() {
  static UIActivityIndicatorViewPtr indicator;
  return indicator;
}

// An unset base gives an empty result, which the request helper reports as an error. Trailing
// slashes are dropped first: base "api//" with path "/apps" gives "api/apps".
std::string serviceURL(const char* key, const char* path) {
  std::string base = SKConfig::stringForKey(key, "");
  if (base.empty()) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

std::string queryText(const PlistValue& value) {
  if (const auto* s = value.asString()) return *s;
  if (value.kind() == PlistValue::Kind::Bool) return *value.asBool() ? "1" : "0";
  if (value.kind() == PlistValue::Kind::Integer) return std::to_string(*value.asInteger());
  if (value.kind() == PlistValue::Kind::Real) {
    double real = *value.asReal();
    // Below 1e15 a whole double is exact and fits long long; larger values, infinities and NaN go
    // to the plain conversion, because casting one out of range is undefined.
    if (std::floor(real) == real && std::fabs(real) < 1e15) return std::to_string(static_cast<long long>(real));
    return std::to_string(real);
  }
  return value.toJSONString();
}

// The country of the current locale ("en_US" → "US"); empty when the locale names none.
std::string currentCountryCode() {
  std::string identifier = NSLocale::currentLocaleIdentifier();
  identifier = identifier.substr(0, identifier.find_first_of(".@"));
  auto first = identifier.find('_');
  if (first == std::string::npos) return {};
  std::string rest = identifier.substr(first + 1);
  std::string region = rest.substr(0, rest.find('_'));
  // A script ("zh_Hans_CN") comes before the region.
  if (region.size() == 4 && rest.find('_') != std::string::npos) {
    // For "zh_Hans_CN" `rest` is "Hans_CN" here and becomes "CN". A script with nothing after it,
    // as in "zh_Hans", does not get here and is refused by its length below.
    rest = rest.substr(rest.find('_') + 1);
    region = rest.substr(0, rest.find('_'));
  }
  return region.size() == 2 || region.size() == 3 ? region : std::string();
}

// The identifier as the list gives it (text or number), as text; empty for anything else.
std::string identifierText(const PlistValue& value) {
  if (const auto* s = value.asString()) return *s;
  if (value.kind() == PlistValue::Kind::Integer) return std::to_string(*value.asInteger());
  return {};
}

}  // namespace

std::string HXAppRelayURL() { return serviceURL("moreApps.appRelayBaseURL", "/apps"); }

std::string HXiTunesLookupURL() { return serviceURL("moreApps.lookupBaseURL", "/lookup"); }

// Calls one of `success` and `failure`, whichever way the request ends. With an empty `url` the
// failure runs inside this call; in the other cases it comes later on the main queue, so callers
// must cope with both.
void HXMoreAppsController::getURLWithParametersSuccessFailure(const std::string& url,
                                                               const std::optional<PlistDictionary>& parameters,
                                                               Success success, Failure failure) {
  if (url.empty()) {
    if (failure) failure(NSError(HXMoreAppsErrorDomain, HXMoreAppsErrorMissingURL, text("Missing url for request.")));
    return;
  }
  SKQueryItems items;
  if (parameters) {
    for (const auto& [key, value] : *parameters) items.emplace_back(key, queryText(value));
  }
  auto base = URL::URLWithString(url);
  Result<URL> target = base ? SKURLByAppendingQueryItems(*base, items) : Result<URL>(NSURLErrorWithCode(NSURLErrorBadURL));
  if (!target) {
    DispatchQueue::main()->async([failure, error = target.error()] {
      if (failure) failure(error);
    });
    return;
  }
  NSURLRequest request(*target);
  request.setValueForHTTPHeaderField("application/json", "Accept");
  // A client of its own per request, answering on the main queue.
  auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration(),
                                                        DispatchQueue::main());
  auto task = session->dataTaskWithRequest(request, [success, failure](const PlistData& data,
                                                                       const std::optional<NSHTTPURLResponse>& response,
                                                                       const std::optional<NSError>& error) {
    auto fail = [&](const NSError& e) {
      if (failure) failure(e);
    };
    if (error) return fail(*error);
    if (response->statusCode() < 200 || response->statusCode() > 299) {
      return fail(NSError(NSURLErrorDomain, NSURLErrorBadServerResponse,
                          "Request failed: HTTP status " + std::to_string(response->statusCode())));
    }
    // Fragments are allowed so that a bare number or string parses and is then reported as
    // unexpected JSON, not as a parse error.
    auto reply = NSJSONSerialization::JSONObjectWithData(data, /*allowFragments=*/true);
    if (!reply) return fail(reply.error());
    const PlistDictionary* dictionary = reply->asDictionary();
    if (!dictionary) {
      return fail(NSError(HXMoreAppsErrorDomain, HXMoreAppsErrorUnexpectedJSON, text("Skanvo received unexpected JSON")));
    }
    // The key's presence alone marks a failure, whatever its value: even 0 in a 200 reply ends
    // here.
    if (dictionary->count("error_code")) {
      const PlistValue& code = dictionary->at("error_code");
      std::string shown = code.asString() ? *code.asString() : code.toJSONString();
      return fail(NSError(HXMoreAppsErrorDomain, HXMoreAppsErrorServer,
                          HXCommonResources::format(text("The following server error occured: %@"), shown)));
    }
    if (success) success(*dictionary);
  });
  task->resume();
}

// Keeps what stands before the first '|' or '+': "Notes|Pad" gives "Notes". Without either mark
// find_first_of returns npos and the whole name stays; a space before the mark is kept.
std::string HXMoreAppsController::displayNameForTrackName(const std::string& trackName) {
  return trackName.substr(0, trackName.find_first_of("|+"));
}

void HXMoreAppsController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  setTitle(text("More Apps"));
  // An empty footer keeps the table from drawing separator lines for rows that do not exist.
  tableView()->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  tableView()->setRowHeight(80);
  showLoadingSpinner(true);
}

void HXMoreAppsController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  fetchApps();
}

void HXMoreAppsController::didReceiveMemoryWarning() {
  UITableViewController::didReceiveMemoryWarning();
  // No list is not the same as an empty one: with apps_ unset, lookup answers still on their way
  // are dropped, and the next appearance fetches anew.
  apps_.reset();
}

void HXMoreAppsController::showLoadingSpinner(bool show) {
  UILabelPtr& label = loadingLabel();
  UIActivityIndicatorViewPtr& indicator = loadingIndicator();
  // Taken off in both cases, since the shared views may still sit on another screen.
  if (label) label->removeFromSuperview();
  if (indicator) indicator->removeFromSuperview();
  if (!show) {
    // Pull to refresh: the table's refresh control, when it has one, fetches the list again.
    if (auto control = tableView()->refreshControl(); control && control != connectedRefreshControl_.lock()) {
      // Weak, because the table holds the control and the control holds this action; a strong
      // reference would keep the controller alive through its own table.
      std::weak_ptr<HXMoreAppsController> weak = sharedAs<HXMoreAppsController>();
      control->addTargetActionForControlEvents(
          weak, [weak](UIControl&) {
            if (auto self = weak.lock()) self->fetchApps();
          },
          UIControlEventValueChanged);
      // Remembered because this runs after each fetch: adding the action again would make one pull
      // call fetchApps several times.
      connectedRefreshControl_ = control;
    }
    return;
  }
  if (!label) {
    label = std::make_shared<UILabel>();
    label->setText(text("Loading ..."));
    indicator = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
  }
  UIView* root = view();
  // The size must be settled before the centre, as the indicator is placed from the resulting
  // frame. With the view's centre at y 400 the label's centre lies at 300.
  label->sizeToFit();
  CGPoint center = root->center();
  label->setCenter(CGPointMake(center.x, 0.75 * center.y));
  CGRect frame = label->frame();
  CGFloat side = frame.size.height;
  // A square as high as the label, 5 points to its left: a label at x 120 with height 20 puts it
  // at x 95.
  indicator->setFrame(CGRectMake(frame.origin.x - side - 5, frame.origin.y, side, side));
  indicator->startAnimating();
  root->addSubview(label);
  root->addSubview(indicator);
}

void HXMoreAppsController::fetchApps() {
  {
    std::lock_guard lock(busyMutex);
    // Test and set share one lock, so two screens cannot both find the flag clear.
    if (busy) return;
    busy = true;
  }
  // Held by both handlers, which keeps the controller alive until the answer is in.
  auto self = sharedAs<HXMoreAppsController>();
  if (!self) {
    setBusy(false);
    return;
  }
  // From here on, lookups of earlier fetches carry an outdated number and are ignored.
  std::uint64_t batch = ++batch_;
  lookupAlertShown_ = false;
  getURLWithParametersSuccessFailure(
      HXAppRelayURL(), std::nullopt,
      [self, batch](const PlistDictionary& reply) {
        // The old rows stay until this point; a reply without an "apps" array leaves an empty
        // table.
        self->apps_ = PlistArray{};
        auto it = reply.find("apps");
        const PlistArray* identifiers = it == reply.end() ? nullptr : it->second.asArray();
        self->lookUpApps(identifiers ? *identifiers : PlistArray{}, batch);
        // Queued behind the sending of the lookups, not behind their answers: those reload the
        // table themselves.
        DispatchQueue::main()->async([self] { self->endFetch(); });
      },
      [self](const NSError& error) {
        SK_LOG_WARN("App list request failed: {} {}", error.domain, error.code);
        // An empty service address fails inside fetchApps itself; the hop lets that call finish
        // before the screen changes.
        DispatchQueue::main()->async([self] {
          setBusy(false);
          self->endRefreshing();
          self->showLoadingSpinner(false);
          if (self->apps_) self->apps_ = PlistArray{};
          self->tableView()->reloadData();
          HXCommonHelper::showTitleWithMessage(text("Status Error"), text("Unable to get other apps at this time."));
        });
      });
}

void HXMoreAppsController::endFetch() {
  setBusy(false);
  tableView()->reloadData();
  endRefreshing();
  showLoadingSpinner(false);
}

void HXMoreAppsController::endRefreshing() {
  if (auto control = tableView()->refreshControl()) control->endRefreshing();
}

void HXMoreAppsController::lookUpApps(const PlistArray& identifiers, std::uint64_t batch) {
  PlistDictionary locale;
  locale["lang"] = NSLocale::currentLanguageCode();
  if (std::string country = currentCountryCode(); !country.empty()) locale["country"] = country;
  auto self = sharedAs<HXMoreAppsController>();
  std::set<std::string> requested;
  for (const auto& value : identifiers) {
    // Compared as text, so the number 7 and the string "7" count as one app: the list [7, "7", 9]
    // leads to two lookups. The identifier in appID_ is left out.
    std::string identifier = identifierText(value);
    // The list may name an app twice; one row per app.
    if (identifier.empty() || identifier == appID_ || !requested.insert(identifier).second) continue;
    PlistDictionary parameters = locale;
    parameters["id"] = identifier;
    getURLWithParametersSuccessFailure(
        HXiTunesLookupURL(), parameters,
        [self, batch](const PlistDictionary& reply) {
          // A later fetch owns the list now: this answer would be a stale or duplicate row.
          if (batch != self->batch_ || !self->apps_) return;
          auto it = reply.find("results");
          const PlistArray* results = it == reply.end() ? nullptr : it->second.asArray();
          if (!results || results->empty() || !results->front().asDictionary()) return;
          // Only the first record counts; a lookup without results adds no row and raises no
          // alert.
          self->apps_->push_back(results->front());
          self->tableView()->reloadData();
        },
        [self, batch](const NSError& error) {
          // One alert for a batch, however many of its lookups fail.
          if (batch != self->batch_ || self->lookupAlertShown_) return;
          self->lookupAlertShown_ = true;
          std::string message = error.localizedDescription();
          DispatchQueue::main()->async([message] { HXCommonHelper::showTitleWithMessage(text("App Lookup Failed"), message); });
        });
  }
}

long HXMoreAppsController::numberOfSectionsInTableView(UITableView&) { return 1; }

long HXMoreAppsController::tableViewNumberOfRowsInSection(UITableView&, long) {
  return apps_ ? static_cast<long>(apps_->size()) : 0;
}

CGFloat HXMoreAppsController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 80; }

UITableViewCellPtr HXMoreAppsController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                        const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  // Cells are reused, so each field is set on every pass, to a blank or the placeholder if need
  // be; otherwise a former row would show through.
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, kCellIdentifier);
  // The list may have been unset or replaced since the table asked for the row count; a null
  // record stands in for a row beyond its end.
  const PlistValue& record = apps_ && indexPath.row < static_cast<long>(apps_->size())
                                 ? (*apps_)[static_cast<std::size_t>(indexPath.row)]
                                 : PlistValue::null();

  auto imageView = cell->imageView()->sharedAs<UIImageView>();
  imageView->layer()->setCornerRadius(10);
  imageView->setClipsToBounds(true);
  const std::string* artwork = record["artworkUrl100"].asString();
  auto artworkURL = artwork ? URL::URLWithString(*artwork) : std::nullopt;
  UIImagePtr placeholder = HXCommonResources::imageNamed("file");
  if (artworkURL) {
    std::weak_ptr<UITableViewCell> weakCell = cell;
    UIImageView_HXNetworking::setImageWithURLRequestPlaceholderImageSuccessFailure(
        imageView, NSURLRequest(*artworkURL), placeholder,
        [weakCell](UIImagePtr image) {
          if (auto shown = weakCell.lock()) {
            shown->imageView()->setImage(std::move(image));
            // The new image may differ in size from the placeholder, so the cell has to lay itself
            // out again.
            shown->setNeedsLayout();
          }
        },
        nullptr);
  } else {
    imageView->setImage(placeholder);
  }

  const std::string* name = record["trackName"].asString();
  cell->textLabel()->setText(name ? displayNameForTrackName(*name) : std::string());
  cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(13));
  const std::string* description = record["description"].asString();
  UILabel* detail = cell->detailTextLabel();
  detail->setText(description ? *description : std::string());
  detail->setNumberOfLines(5);
  detail->setFont(UIFont::fontWithNameSize(detail->font().fontName(), 9).value_or(UIFont::systemFontOfSize(9)));
  cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  return cell;
}

void HXMoreAppsController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  // Comes before the checks, so the highlight goes away even when nothing is opened.
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
  if (!apps_ || indexPath.row < 0 || indexPath.row >= static_cast<long>(apps_->size())) return;
  const std::string* link = (*apps_)[static_cast<std::size_t>(indexPath.row)]["trackViewUrl"].asString();
  auto url = link ? URL::URLWithString(*link) : std::nullopt;
  // The link comes from the network: only a web page of the store is opened, never another scheme.
  if (!url || url->host().empty() || (url->scheme() != "https" && url->scheme() != "HTTPS")) {
    // Also reached by a record whose link is absent, not text or without a host; only the row
    // number is logged, not the link.
    SK_LOG_WARN("Store link of row {} is not an https URL; not opened", indexPath.row);
    return;
  }
  UIApplication::sharedApplication()->openURLOptionsCompletionHandler(*url, {}, nullptr);
}
