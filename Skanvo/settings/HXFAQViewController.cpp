/*
 * Downloads a JSON list of FAQ entries, shows their titles in a table and opens the chosen entry's
 * address in a web page. The first appearance puts up an overlay and starts the request; the
 * answer is turned into rows away from the main queue, and the main queue then stores them and
 * reloads the table. A failed download ends in an alert whose button leaves the screen. `faqs_`,
 * `task_` and `overlay_` are changed on the main queue, which is why they carry no lock.
 */
#include "Skanvo/settings/HXFAQViewController.h"

#include "Skanvo/core/UITableView+HXBase.h"
#include "Skanvo/settings/SVSecureWebAddress.h"
#include "Skanvo/settings/SVWebViewController.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/locale/NSBundle.h"
#include "platform/net/NSJSONSerialization.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewCell.h"

HXFAQViewController::HXFAQViewController(UITableViewStyle style) : UITableViewController(style) {}

// The request's handler holds the controller weakly, so the screen can go away in the middle of a
// download; cancelling ends a request whose rows no one would show.
HXFAQViewController::~HXFAQViewController() {
  if (task_) task_->cancel();
}

// Runs on the session's queue without a controller at hand, so it works from its argument alone. A
// body that is not JSON, or whose top level is not an array, gives no rows. Elements that are not
// objects are skipped, while an object without a title still gets a row: [{"title":"A"}, 5, {}]
// gives two rows, "A" and an empty one.
std::vector<HXBasicItemPtr> HXFAQViewController::rowsForListBody(const PlistData& body) {
  std::vector<HXBasicItemPtr> rows;
  auto parsed = NSJSONSerialization::JSONObjectWithData(body);
  if (!parsed) return rows;
  const PlistArray* entries = parsed->asArray();
  if (!entries) return rows;
  for (const auto& entry : *entries) {
    const PlistDictionary* object = entry.asDictionary();
    if (!object) continue;
    const std::string* title = entry["title"].asString();
    auto row = std::make_shared<HXBasicItem>(title ? *title : std::string());
    row->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    // The whole entry travels with its row, because selection reads the address and title back
    // from here. The cast there asks for exactly PlistDictionary, so the stored type must stay the
    // same.
    row->setUserInfo(*object);
    rows.push_back(std::move(row));
  }
  return rows;
}

void HXFAQViewController::viewDidLoad() {
  UITableViewController::viewDidLoad();
  // An address set before the view loads wins over the configuration's.
  if (!faqURLString_) faqURLString_ = SKConfig::stringForKey(kHXFAQServerConfigKey, "");
  UITableView_HXBase::registerClass<UITableViewCell>(*tableView());
  setTitle("FAQ");
}

void HXFAQViewController::showOverlay() {
  // Taking down an earlier overlay first keeps at most one on the screen.
  hideOverlay();
  UIView* root = view();
  overlay_ = std::make_shared<UIView>(root->bounds());
  overlay_->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.6));
  auto label = std::make_shared<UILabel>();
  label->setText(NSLocalizedString("Downloading FAQ ...", ""));
  label->setFont(HXItemTitleFont(14));
  label->setTextColor(UIColor::whiteColor());
  label->sizeToFit();
  // Centred on the visible part of the screen: the bars above it take their height off.
  CGFloat bars = UIApplication::sharedApplication()->statusBarFrame().size.height;
  if (auto* navigation = navigationController()) bars += navigation->navigationBar()->frame().size.height;
  CGRect bounds = overlay_->bounds();
  // With an overlay 480 high and bars of 20 and 44, the centre moves from 240 up to 176.
  label->setCenter(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds) - bars));
  overlay_->addSubview(label);
  root->addSubview(overlay_);
}

void HXFAQViewController::hideOverlay() {
  if (overlay_) overlay_->removeFromSuperview();
  overlay_.reset();
}

void HXFAQViewController::viewDidAppear(bool animated) {
  UITableViewController::viewDidAppear(animated);
  // This runs again on coming back from an entry's page: a loaded list is kept and a running
  // request is not doubled. After a failure or an empty list both are unset, so the next
  // appearance asks again.
  if (!faqs_.empty() || task_) return;
  showOverlay();
  auto url = URL::URLWithString(faqURLString_.value_or(""));
  // A string can parse as a URL and still name no host, as a bare path does, which leaves no
  // server to ask.
  if (!url || url->host().empty()) {
    SK_LOG_WARN("FAQ list address is missing or not an address (configuration \"{}\")", kHXFAQServerConfigKey);
    // Queued instead of called directly, so the alert is presented after this method has returned.
    DispatchQueue::main()->async([weak = std::weak_ptr(sharedAs<HXFAQViewController>())] {
      if (auto self = weak.lock()) self->downloadFailed();
    });
    return;
  }
  NSURLSessionConfiguration configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
  configuration.timeoutIntervalForRequest = kHXFAQTimeoutSeconds;
  configuration.timeoutIntervalForResource = kHXFAQTimeoutSeconds;
  // The answer is parsed on a global queue; only the finished rows come to the main queue.
  auto session = NSURLSession::sessionWithConfiguration(configuration, DispatchQueue::global(DispatchQoS::Default));
  // A strong reference in the handler would form a cycle through `task_` and keep the controller
  // alive for as long as the request runs.
  std::weak_ptr<HXFAQViewController> weak = sharedAs<HXFAQViewController>();
  task_ = session->dataTaskWithRequest(
      NSURLRequest(*url, kHXFAQTimeoutSeconds),
      [weak](const PlistData& data, const std::optional<NSHTTPURLResponse>& response, const std::optional<NSError>& error) {
        // An answer with neither error nor response also counts as a failure, and is logged as
        // status 0.
        const bool read = !error && response && response->statusCode() >= 200 && response->statusCode() <= 299;
        if (!read) {
          if (error) SK_LOG_WARN("FAQ list could not be read: {} {}", error->domain, error->code);
          else SK_LOG_WARN("FAQ list could not be read: HTTP status {}", response ? response->statusCode() : 0);
        }
        auto rows = read ? rowsForListBody(data) : std::vector<HXBasicItemPtr>{};
        DispatchQueue::main()->async([weak, read, rows = std::move(rows)]() mutable {
          auto self = weak.lock();
          if (!self) return;
          // Cleared before either outcome, since a finished task left here would block any later
          // request.
          self->task_.reset();
          if (!read) return self->downloadFailed();
          self->faqs_ = std::move(rows);
          self->hideOverlay();
          self->tableView()->reloadData();
        });
      });
  task_->resume();
}

// Reached on the main queue both for an unusable address and for a failed request; the overlay has
// to go first, or it would still cover the table behind the alert.
void HXFAQViewController::downloadFailed() {
  hideOverlay();
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
      NSLocalizedString("Download Error", ""),
      NSLocalizedString("Unable to fetch tutorials from Skanvo servers.  Please check your internet connection and try again.", ""),
      UIAlertControllerStyleAlert);
  std::weak_ptr<HXFAQViewController> weak = sharedAs<HXFAQViewController>();
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(NSLocalizedString("OK", ""), UIAlertActionStyleDefault,
                                                              [weak](UIAlertAction&) {
                                                                auto self = weak.lock();
                                                                if (!self) return;
                                                                // Outside a navigation stack there is nothing to
                                                                // pop, and OK just closes the alert.
                                                                if (auto* navigation = self->navigationController())
                                                                  navigation->popViewControllerAnimated(true);
                                                              }));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

long HXFAQViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

long HXFAQViewController::tableViewNumberOfRowsInSection(UITableView&, long) { return static_cast<long>(faqs_.size()); }

UITableViewCellPtr HXFAQViewController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                       const NSIndexPath& indexPath) {
  // The row count comes from the same vector, so `faqs_` must not change without a table reload
  // after it; at() throws for a row that no longer exists.
  const auto& item = faqs_.at(static_cast<size_t>(indexPath.row));
  auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(item->cellClassForThisItem(), indexPath);
  item->configureCell(*cell);
  return cell;
}

void HXFAQViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(faqs_.size())) return;
  // The pointer form of any_cast gives null for another type instead of throwing. The value is
  // then null, no link is found, and the row ends in the refusal below.
  const auto* entry = std::any_cast<PlistDictionary>(&faqs_[static_cast<size_t>(indexPath.row)]->userInfo());
  const PlistValue value = entry ? PlistValue(*entry) : PlistValue();
  const std::string* link = value["url"].asString();
  const std::string* title = value["title"].asString();
  // A missing address and one that SVSecureWebAddress turns down take the same path: a log line
  // and an alert, with no page pushed.
  auto url = link ? SVSecureWebAddress(*link) : std::nullopt;
  if (!url) {
    SK_LOG_WARN("FAQ entry {} has no https address; not opened", indexPath.row);
    SVShowRefusedAddressAlert();
  } else if (auto* navigation = navigationController()) {
    auto page = std::make_shared<SVWebViewController>();
    page->setUrl(*url);
    page->setTitle(title ? *title : std::string());
    navigation->pushViewControllerAnimated(page, true);
  }
  // Done on every outcome above, so the row does not stay highlighted after a refusal or on return
  // from the page.
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}
