/*
 * Binds an HTTP server from settings or overrides, advertises its bound port over Bonjour, and
 * writes the alert texts telling the user where to browse. A non-null http_ is what counts as
 * running: startServer sets it only once listening has succeeded, and stopServer clears it. The
 * address list arrives separately: updateWiFiAddresses starts a background listing whose
 * notification comes back to displayInfoUpdate on the main queue. That method rebuilds the texts
 * from the stored list and the current port, so startServer calls it too, and showWiFiAlert
 * presents whatever texts were built last.
 */
#include "Skanvo/sharing/SVHTTPServer.h"

#include <algorithm>
#include <cctype>

#include "HXCommon/HXCommonHelper.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/NSString+HXBase.h"
#include "Skanvo/sharing/localhostAdresses.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIDevice.h"

namespace {

// `format` with its "%@" and "%d" placeholders filled in order from `values`.
std::string filledInOrder(const std::string& format, const std::vector<std::string>& values) {
  // Scans once and appends values without rescanning them, so a "%@" inside a value stays literal.
  // Placeholders beyond the last value vanish: "%@:%d" with only {"host"} gives "host:".
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == '@' || format[i + 1] == 'd')) {
      if (next < values.size()) out += values[next++];
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> SVHTTPServer::preferredAddress(const std::map<std::string, std::string>& addresses) {
  for (const char* name : {"en0", "en1"})
    if (auto it = addresses.find(name); it != addresses.end()) return it->second;
  // Linux names its interfaces otherwise: a wireless one ("wl…") before any other, each kind in
  // name order, so the alert still names the machine's network address.
  for (const auto& [name, address] : addresses)
    if (name.rfind("wl", 0) == 0) return address;
  // std::map keeps its keys sorted, so begin() is the lowest name: "docker0" wins over "eth0",
  // while a "wlan0" would already have been returned above.
  if (!addresses.empty()) return addresses.begin()->second;
  return std::nullopt;
}

SVHTTPServer::~SVHTTPServer() { stopServer(); }

Result<void> SVHTTPServer::startServer() {
  // While the server runs, a further call binds nothing and only refreshes the texts, so a changed
  // address or port takes effect after stopServer and a new start.
  if (!http_) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Unset settings mean their defaults: nothing is registered for them.
    const std::string address =
        listenAddress_.value_or(defaults->stringForKey(kSVWiFiSharingAddressKey).value_or(kSVWiFiSharingDefaultAddress));
    // Presence is tested through the string form because integerForKey's plain number has no way
    // to say "unset"; an absent setting gives 8080.
    const bool portSet = defaults->stringForKey(kSVWiFiSharingPortKey).has_value();
    const long port = listenPort_.value_or(
        portSet ? static_cast<int>(defaults->integerForKey(kSVWiFiSharingPortKey)) : kSVWiFiSharingDefaultPort);
    const std::filesystem::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
    // Both handlers below capture this shared pointer, so the connection lives as long as either
    // of them does, whatever happens to connection_.
    auto connection = std::make_shared<SVHTTPConnection>(documents, AppHome::temporaryDirectory() / ".wifi-downloads");
    auto started = SKHTTPServer::start(address, static_cast<int>(port),
                                       [connection](const SKHTTPServer::Request& request, const auto& cancelled) {
                                         return connection->httpResponseForMethodURI(request.method, request.path,
                                                                                     cancelled);
                                       },
                                       SKHTTPServer::Limits{},
                                       [connection](const SKHTTPServer::Request& request) {
                                         return connection->quickResponseForURI(request.path);
                                       });
    // displayInfoUpdate stays silent until an address list exists, hence the direct call to the
    // delegate. With a list the delegate hears "off" twice and must tolerate that.
    if (!started) {
      displayInfoUpdate(nullptr);
      if (auto d = delegate()) d->httpServerIsEnabled(*this, false);
      return started.error();
    }
    connection_ = std::move(connection);
    http_ = std::move(*started);
    // Comes after the start because it advertises the port really bound. A failure here changes
    // only bonjourStatus_; the server keeps running.
    auto bonjour = SKBonjourService::advertise(UIDevice::currentDevice().name(), kSVWiFiSharingBonjourType, http_->port());
    if (bonjour) {
      bonjour_ = std::move(*bonjour);
      bonjourStatus_ = "Advertised over Bonjour as \"" + bonjour_->name() + "\" (" + kSVWiFiSharingBonjourType + ").";
    } else {
      bonjourStatus_ = bonjour.error().message;
    }
  }
  displayInfoUpdate(nullptr);
  return {};
}

void SVHTTPServer::stopServer() {
  // Read before the resets so that a repeated stop, or the destructor after one, tells the
  // delegate nothing.
  const bool wasRunning = http_ != nullptr;
  // The advertisement goes first, so the service is no longer announced while the server shuts
  // down.
  bonjour_.reset();
  if (http_) http_->stop();
  http_.reset();
  connection_.reset();
  // The browser's record of the server follows what it really does.
  if (wasRunning)
    if (auto d = delegate()) d->httpServerIsEnabled(*this, false);
}

void SVHTTPServer::showWiFiAlert() {
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(titleInfo_, addressInfo_,
                                                                               UIAlertControllerStyleAlert);
  // Weak, so an alert left on screen doesn't keep the server alive; Done then does nothing if the
  // server is gone.
  std::weak_ptr<SVHTTPServer> weak = weak_from_this();
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(NSLocalizedString("Done", ""), UIAlertActionStyleCancel,
                                                              [weak](UIAlertAction&) {
                                                                auto self = weak.lock();
                                                                if (!self) return;
                                                                if (auto d = self->delegate())
                                                                  d->httpServerUserClickedDone(*self);
                                                              }));
  if (auto top = HXCommonHelper::topMostViewController()) top->presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

void SVHTTPServer::updateWiFiAddresses() {
  std::weak_ptr<SVHTTPServer> weak = weak_from_this();
  // Observing begins before the listing is queued below, so its notification can't be missed.
  addressesObservation_ = NotificationObservation(
      NSNotificationCenter::defaultCenter(), kLocalhostAdressesResolvedNotification, nullptr,
      [weak](const NSNotification& notification) {
        // Posted on the background queue: the texts change on the main queue only.
        DispatchQueue::main()->async([weak, notification] {
          // The notification was captured by value, so the pointer stays valid for this call.
          if (auto self = weak.lock()) self->displayInfoUpdate(&notification);
        });
      });
  DispatchQueue::global(DispatchQoS::Background)->async([] { localhostAdresses::list(); });
}

void SVHTTPServer::displayInfoUpdate(const NSNotification* notification) {
  if (notification) {
    // A notification without a list counts as an empty list, which gives the "No WiFi Connection"
    // texts, unlike the unset state that changes nothing.
    if (auto list = std::static_pointer_cast<localhostAdresses::AddressList>(notification->object)) addresses_ = *list;
    else addresses_ = localhostAdresses::AddressList{};
    addressesObservation_ = NotificationObservation();
  }
  if (!addresses_) return;
  const int boundPort = port();
  const std::optional<std::string> address = preferredAddress(*addresses_);
  if (address) {
    std::string host = UIDevice::currentDevice().name();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // non-ASCII bytes of a device name can have as plain char.
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    host = NSString_HXBase::validHostname(host);
    titleInfo_ = NSLocalizedString("WiFi Sharing Is On", "");
    // Each placeholder takes one value, so the port is listed twice, and a translation must keep
    // the order host, port, address, port.
    addressInfo_ = filledInOrder(
        NSLocalizedString("To download your Skanvo documents, use a web browser to connect to this device at one of these "
                          "addresses:\n\n(Bonjour)\nhttp://%@.local:%d\n\n(IP Address)\nhttp://%@:%d\n",
                          ""),
        {host, std::to_string(boundPort), *address, std::to_string(boundPort)});
  } else {
    titleInfo_ = NSLocalizedString("No WiFi Connection", "");
    addressInfo_ = NSLocalizedString("WiFi access unavailable.  Please connect to a valid WiFi network.", "");
  }
  if (auto d = delegate()) d->httpServerIsEnabled(*this, isRunning());
}
