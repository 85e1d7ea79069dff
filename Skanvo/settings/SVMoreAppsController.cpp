/*
 * Fills a table from two web services: one request gives a list of identifiers, then one lookup
 * per identifier adds a row as it answers. viewWillAppear starts fetchApps, which claims the
 * process-wide busy flag and leads to listArrived or listFailed, and both see to it that the flag
 * is given back. Both kinds of request go through getURLWithParametersSuccessFailure. fetch_ ties
 * lookups to the fetch that sent them, and the row methods read apps_ alone. The loading label and
 * spinner are shared by all instances.
 */
#include "Skanvo/settings/SVMoreAppsController.h"

#include <mutex>
#include <set>

#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIImageView+HXNetworking.h"
#include "Skanvo/settings/SVSecureWebAddress.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/locale/NSBundle.h"
#include "platform/locale/NSLocale.h"
#include "platform/net/NSJSONSerialization.h"
#include "platform/net/NSURLSession.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr const char* kCellIdentifier = "SVMoreAppsCell";

std::mutex busyMutex;
bool busy = false;  // guarded by busyMutex: a fetch waits for its app list

void setBusy(bool value) {
  std::lock_guard lock(busyMutex);
  busy = value;
}

// The process's one loading label and spinner (main queue only), made at first use.
UILabelPtr sharedLabel;
UIActivityIndicatorViewPtr sharedIndicator;

// An unset base gives an empty string, which the request method reports as
// SVMoreAppsErrorMissingURL instead of asking for a bare path. Slashes at the end of the base are
// dropped because the path brings its own: a base ending in "//" still gives one "/" before
// "apps".
std::string serviceURL(const char* key, const char* path) {
  std::string base = SKConfig::stringForKey(key, "");
  if (base.empty()) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

// "en_US.UTF-8" → ("en", "US"); a script before the region ("zh_Hans_CN") is skipped.
std::string currentCountryCode() {
  std::string identifier = NSLocale::currentLocaleIdentifier();
  identifier = identifier.substr(0, identifier.find_first_of(".@"));
  std::string region;
  size_t start = identifier.find('_');
  // Each pass takes the piece after one underscore. In "zh_Hans_CN", "Hans" has 4 characters and
  // is passed over, then "CN" is kept; in "en_US_POSIX", "US" stays because "POSIX" is too long.
  // Without an underscore the result is empty.
  while (start != std::string::npos) {
    size_t end = identifier.find('_', start + 1);
    std::string part = identifier.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (part.size() == 2 || part.size() == 3) region = part;
    start = end;
  }
  return region;
}

// A store identifier as the list gives it: text, or a whole number.
std::string identifierText(const PlistValue& value) {
  // The number 123 and the text "123" come out the same, so listArrived counts them as one app.
  // Another kind of value gives an empty text, which listArrived skips.
  if (const auto* s = value.asString()) return *s;
  if (value.kind() == PlistValue::Kind::Integer) return std::to_string(*value.asInteger());
  return {};
}

void fail(const SVMoreAppsController::Failure& failure, const NSError& error) {
  SK_LOG_ERROR("SVMoreApps Error: {}", error.localizedDescription());
  if (failure) failure(error);
}

}  // namespace

std::string SVMoreAppsListURL() { return serviceURL("moreApps.appRelayBaseURL", "/apps"); }

std::string SVMoreAppsLookupURL() { return serviceURL("moreApps.lookupBaseURL", "/lookup"); }

SVMoreAppsController::SVMoreAppsController(UITableViewStyle style) : UITableViewController(style) {}

SVMoreAppsController::~SVMoreAppsController() {
  for (const auto& view : iconViews_) UIImageView_HXNetworking::cancelImageRequest(*view);
}

bool SVMoreAppsController::isFetchRunning() {
  std::lock_guard lock(busyMutex);
  return busy;
}

UILabelPtr SVMoreAppsController::loadingLabel() { return sharedLabel; }

void SVMoreAppsController::getURLWithParametersSuccessFailure(const std::optional<std::string>& url,
                                                               const std::optional<PlistDictionary>& parameters,
                                                               Success success, Failure failure) {
  if (!url || url->empty()) {
    return fail(failure, NSError(SVMoreAppsErrorDomain, SVMoreAppsErrorMissingURL, NSLocalizedString("Missing url for request.", "")));
  }
  SKQueryItems items;
  if (parameters) {
    for (const auto& [key, value] : *parameters) {
      // Only text values become query items; a number or a nested value is left out without an
      // error.
      if (const auto* text = value.asString()) items.emplace_back(key, *text);
    }
  }
  auto base = URL::URLWithString(*url);
  Result<URL> target = base ? SKURLByAppendingQueryItems(*base, items) : Result<URL>(NSURLErrorWithCode(NSURLErrorBadURL));
  if (!target) {
    // Answers always come later, on the main queue, as the client's do.
    DispatchQueue::main()->async([failure, error = target.error()] { fail(failure, error); });
    return;
  }
  NSURLSessionConfiguration configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
  configuration.timeoutIntervalForRequest = kSVMoreAppsTimeoutSeconds;
  configuration.timeoutIntervalForResource = kSVMoreAppsTimeoutSeconds;
  auto session = NSURLSession::sessionWithConfiguration(configuration, DispatchQueue::main());
  auto task = session->dataTaskWithRequest(
      NSURLRequest(*target, kSVMoreAppsTimeoutSeconds),
      [success, failure](const PlistData& data, const std::optional<NSHTTPURLResponse>& response,
                         const std::optional<NSError>& error) {
        if (error) return fail(failure, *error);
        if (response->statusCode() < 200 || response->statusCode() > 299) {
          return fail(failure, NSError(NSURLErrorDomain, NSURLErrorBadServerResponse,
                                       "Request failed: HTTP status " + std::to_string(response->statusCode())));
        }
        // Fragments are allowed so that a valid body that is no object, such as 5, gets past the
        // parser and is reported as SVMoreAppsErrorUnexpectedJSON with its text, not as a parser
        // error.
        auto answer = NSJSONSerialization::JSONObjectWithData(data, /*allowFragments=*/true);
        if (!answer) return fail(failure, answer.error());
        const PlistDictionary* object = answer->asDictionary();
        if (!object) {
          NSError unexpected(SVMoreAppsErrorDomain, SVMoreAppsErrorUnexpectedJSON,
                             NSLocalizedString("Skanvo received unexpected JSON", ""));
          unexpected.userInfo[kSVMoreAppsJSONResponseKey] = answer->toJSONString();
          return fail(failure, unexpected);
        }
        // A 2xx answer can still carry an error, so this comes before success. A text code is
        // shown as it is, another kind as JSON: the number 7 reads "7".
        if (auto code = object->find("error_code"); code != object->end()) {
          const std::string shown = code->second.asString() ? *code->second.asString() : code->second.toJSONString();
          NSError server(SVMoreAppsErrorDomain, SVMoreAppsErrorServer,
                         HXCommonResources::format(NSLocalizedString("The following server error occured: %@", ""), shown));
          server.userInfo[kSVMoreAppsJSONResponseKey] = answer->toJSONString();
          return fail(failure, server);
        }
        if (success) success(*object);
      });
  task->resume();
}

std::string SVMoreAppsController::displayNameForTrackName(const std::string& trackName) {
  // "Notes | Fast Memo" gives "Notes ", with the blank before the mark. With neither mark the
  // search returns npos and the whole name is kept.
  return trackName.substr(0, trackName.find_first_of("|+"));
}

void SVMoreAppsController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  setTitle(NSLocalizedString("More Apps", ""));
  tableView()->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  showLoadingSpinner(true);
}

void SVMoreAppsController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  fetchApps();
}

void SVMoreAppsController::showLoadingSpinner(bool show) {
  // The pair is taken off whatever view holds it, another instance's screen included. Label and
  // spinner are created together, so testing the label alone is enough below.
  if (sharedLabel) sharedLabel->removeFromSuperview();
  if (sharedIndicator) sharedIndicator->removeFromSuperview();
  if (!show) return;
  if (!sharedLabel) {
    sharedLabel = std::make_shared<UILabel>(CGRectZero);
    sharedLabel->setText(NSLocalizedString("Loading ...", ""));
    sharedIndicator = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
  }
  UIView* root = view();
  // The size must be set first, as the frame read below depends on it. A root centre at y 300 puts
  // the label's centre at 225. A label at x 100 with height 20 gets a 20 by 20 spinner at x 75,
  // which leaves a gap of 5.
  sharedLabel->sizeToFit();
  CGPoint center = root->center();
  sharedLabel->setCenter(CGPointMake(center.x, 0.75 * center.y));
  CGRect frame = sharedLabel->frame();
  CGFloat side = frame.size.height;
  sharedIndicator->setFrame(CGRectMake(frame.origin.x - side - 5, frame.origin.y, side, side));
  sharedIndicator->startAnimating();
  root->addSubview(sharedIndicator);
  root->addSubview(sharedLabel);
}

void SVMoreAppsController::fetchApps() {
  {
    // Testing and setting under one lock lets only one of two simultaneous callers through. From
    // here on each path has to clear the flag, or no instance could fetch again.
    std::lock_guard lock(busyMutex);
    if (busy) return;
    busy = true;
  }
  auto self = sharedAs<SVMoreAppsController>();
  if (!self) return setBusy(false);
  // Raising the number cuts off older lookups, which is why the count can restart at 0. If fetch 1
  // still waits for 3 answers when fetch 2 starts, they find 1 != 2 and neither add a row nor take
  // the count below 0.
  const std::uint64_t fetch = ++fetch_;
  pendingLookups_ = 0;
  // Both callbacks hold the controller strongly, so it lives until the list answer and the flag is
  // cleared even if the screen has been closed. The failure goes through the main queue because a
  // missing address calls back inside this very call.
  getURLWithParametersSuccessFailure(
      SVMoreAppsListURL(), std::nullopt,
      [self, fetch](const PlistDictionary& answer) { self->listArrived(answer, fetch); },
      [self](const NSError&) { DispatchQueue::main()->async([self] { self->listFailed(); }); });
}

void SVMoreAppsController::listArrived(const PlistDictionary& answer, std::uint64_t fetch) {
  // Old rows stay until a list has arrived, so a failed fetch leaves them in place. The table
  // learns of the clearing only at the next reload; the cell and tap methods check their index
  // against apps_.
  apps_.clear();
  auto found = answer.find("apps");
  const PlistArray* identifiers = found == answer.end() ? nullptr : found->second.asArray();
  PlistDictionary locale;
  locale["lang"] = NSLocale::currentLanguageCode();
  if (std::string country = currentCountryCode(); !country.empty()) locale["country"] = country;
  std::weak_ptr<SVMoreAppsController> weak = sharedAs<SVMoreAppsController>();
  std::set<std::string> requested;
  for (const auto& value : identifiers ? *identifiers : PlistArray{}) {
    const std::string identifier = identifierText(value);
    // A list naming an app twice still gets one row for it.
    if (identifier.empty() || identifier == appID_ || !requested.insert(identifier).second) continue;
    PlistDictionary parameters = locale;
    parameters["id"] = identifier;
    // Counted before the request is made, because a missing lookup address calls failure, and so
    // answered, before the call returns.
    ++pendingLookups_;
    // Used by both outcomes, so each answer of the current fetch lowers the count once, with or
    // without a row. The weak pointer lets a closed screen be destroyed while lookups run; a null
    // result tells the callback to stop.
    auto answered = [weak, fetch] {
      auto self = weak.lock();
      if (!self || fetch != self->fetch_) return std::shared_ptr<SVMoreAppsController>();
      --self->pendingLookups_;
      return self;
    };
    getURLWithParametersSuccessFailure(
        SVMoreAppsLookupURL(), parameters,
        [answered](const PlistDictionary& lookup) {
          // An answer for an earlier fetch would add a row the current list already has.
          auto self = answered();
          if (!self) return;
          auto results = lookup.find("results");
          const PlistArray* records = results == lookup.end() ? nullptr : results->second.asArray();
          if (!records || records->empty() || !records->front().asDictionary()) return;
          self->apps_.push_back(records->front());
          self->tableView()->reloadData();
        },
        [answered](const NSError&) { (void)answered(); });
  }
  // This reload shows the cleared list even when no lookup was sent. Lookups may still be under
  // way when the spinner goes; their rows then come in one by one.
  DispatchQueue::main()->async([self = sharedAs<SVMoreAppsController>()] {
    setBusy(false);
    self->tableView()->reloadData();
    self->showLoadingSpinner(false);
  });
}

void SVMoreAppsController::listFailed() {
  setBusy(false);
  showLoadingSpinner(false);
  HXCommonHelper::showTitleWithMessage(NSLocalizedString("Status Error", ""),
                                       NSLocalizedString("Unable to get other apps at this time.", ""));
}

long SVMoreAppsController::numberOfSectionsInTableView(UITableView&) { return 1; }

long SVMoreAppsController::tableViewNumberOfRowsInSection(UITableView&, long) { return static_cast<long>(apps_.size()); }

CGFloat SVMoreAppsController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 80; }

UITableViewCellPtr SVMoreAppsController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                        const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, kCellIdentifier);
  // An index outside apps_ gets a null record instead of reading past the end.
  const PlistValue& record = indexPath.row >= 0 && indexPath.row < static_cast<long>(apps_.size())
                                 ? apps_[static_cast<size_t>(indexPath.row)]
                                 : PlistValue::null();
  auto imageView = cell->imageView()->sharedAs<UIImageView>();
  UIImagePtr placeholder = HXCommonResources::imageNamed("file");
  const std::string* artwork = record["artworkUrl100"].asString();
  auto artworkURL = artwork ? URL::URLWithString(*artwork) : std::nullopt;
  if (artworkURL) {
    if (std::find(iconViews_.begin(), iconViews_.end(), imageView) == iconViews_.end()) iconViews_.push_back(imageView);
    // The fetch must not keep the cell alive; an icon that arrives after the cell is gone is
    // dropped.
    std::weak_ptr<UITableViewCell> weakCell = cell;
    UIImageView_HXNetworking::setImageWithURLRequestPlaceholderImageSuccessFailure(
        imageView, NSURLRequest(*artworkURL, kSVMoreAppsTimeoutSeconds), placeholder,
        [weakCell](UIImagePtr image) {
          if (auto shown = weakCell.lock()) {
            shown->imageView()->setImage(std::move(image));
            shown->setNeedsLayout();
          }
        },
        [](const NSError& error) { SK_LOG_ERROR("SVMoreApps Error: {}", error.localizedDescription()); });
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
  imageView->layer()->setCornerRadius(10);
  imageView->setClipsToBounds(true);
  cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  return cell;
}

void SVMoreAppsController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(apps_.size())) return;
  const std::string* link = apps_[static_cast<size_t>(indexPath.row)]["trackViewUrl"].asString();
  // The link comes from the lookup answer, so it has to pass SVSecureWebAddress first; a record
  // without a link takes the same refusal path.
  auto url = link ? SVSecureWebAddress(*link) : std::nullopt;
  if (!url) {
    SK_LOG_WARN("store page of row {} is not an https address; not opened", indexPath.row);
    SVShowRefusedAddressAlert();
    return;
  }
  UIApplication::sharedApplication()->openURLOptionsCompletionHandler(*url, {}, nullptr);
}
