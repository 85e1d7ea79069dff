// Skanvo/sharing/SVHTTPServer.h — the Wi-Fi download server behind the browser's Wi-Fi button: it
// serves the documents page (SVHTTPConnection) on the local network, advertises it over Bonjour
// where an Avahi daemon runs, and keeps the texts of the alert that tells the user where to
// browse to.
//
// Lives on the main queue: every call is made there, and the delegate is told there.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Skanvo/sharing/SVHTTPConnection.h"
#include "platform/base/Error.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/SKBonjourService.h"
#include "platform/net/SKHTTPServer.h"

class SVHTTPServer;

class SVHTTPServerDelegate {
 public:
  virtual ~SVHTTPServerDelegate() = default;
  // The alert's texts were rebuilt; `enabled` says whether the server really runs.
  virtual void httpServerIsEnabled(SVHTTPServer& /*server*/, bool /*enabled*/) {}
  // The alert's Done button was tapped (the browser then calls stopServer).
  virtual void httpServerUserClickedDone(SVHTTPServer& /*server*/) {}
};

// The settings that name where the server listens, and their defaults.
inline constexpr const char* kSVWiFiSharingAddressKey = "WiFiSharingAddress";
inline constexpr const char* kSVWiFiSharingPortKey = "WiFiSharingPort";
inline constexpr const char* kSVWiFiSharingDefaultAddress = "0.0.0.0";  // every IPv4 interface
inline constexpr int kSVWiFiSharingDefaultPort = 8080;
inline constexpr const char* kSVWiFiSharingBonjourType = "_http._tcp.";

class SVHTTPServer : public std::enable_shared_from_this<SVHTTPServer> {
 public:
  SVHTTPServer() = default;
  ~SVHTTPServer();  // stops the server

  const std::string& title_info() const { return titleInfo_; }
  const std::string& address_info() const { return addressInfo_; }
  void setTitle_info(std::string text) { titleInfo_ = std::move(text); }
  void setAddress_info(std::string text) { addressInfo_ = std::move(text); }
  std::shared_ptr<SVHTTPServerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SVHTTPServerDelegate>& delegate) { delegate_ = delegate; }
  // Interface name → IPv4 address, the last list received; nullopt before the first.
  const std::optional<std::map<std::string, std::string>>& addresses() const { return addresses_; }

  // Where startServer listens: the settings "WiFiSharingAddress" and "WiFiSharingPort" (every
  // IPv4 interface, 8080) unless these name others (the command line's --bind and --port).
  void setListenAddress(std::optional<std::string> address) { listenAddress_ = std::move(address); }
  void setListenPort(std::optional<int> port) { listenPort_ = port; }

  // Starts serving the documents folder and advertising it, then refreshes the texts from the
  // stored addresses. Fails with the server's error when the address cannot be listened on (the
  // port taken by another program); the delegate then hears that the server is off. Bonjour is
  // optional: without an Avahi daemon the server runs unadvertised (bonjourStatus() says so).
  [[nodiscard]] Result<void> startServer();
  // Stops advertising and serving (downloads under way are cut off) and drops the server.
  void stopServer();
  bool isRunning() const { return http_ != nullptr; }
  // The bound port; 0 while stopped.
  int port() const { return http_ ? http_->port() : 0; }
  // What became of the Bonjour advertising at the last start.
  const std::string& bonjourStatus() const { return bonjourStatus_; }

  // Presents the alert with the current texts on the top-most screen; its Done button tells the
  // delegate.
  void showWiFiAlert();
  // Lists the addresses on a background queue; the texts follow on the main queue.
  void updateWiFiAddresses();
  // With a "LocalhostAdressesResolved" notification: keeps its list and stops observing. Then
  // (also with none) rebuilds the texts from the stored list and tells the delegate.
  void displayInfoUpdate(const NSNotification* notification);

  // The address the alert names: that of "en0", else "en1", else of a wireless interface
  // ("wl…"), else of the first interface in name order; nullopt for an empty list.
  static std::optional<std::string> preferredAddress(const std::map<std::string, std::string>& addresses);

  // The object answering the requests while running (tests look into its exports).
  SVHTTPConnection* connection() const { return connection_.get(); }

 private:
  std::string titleInfo_, addressInfo_;
  std::weak_ptr<SVHTTPServerDelegate> delegate_;
  std::optional<std::map<std::string, std::string>> addresses_;
  std::optional<std::string> listenAddress_;
  std::optional<int> listenPort_;
  std::string bonjourStatus_;
  std::shared_ptr<SVHTTPConnection> connection_;
  std::unique_ptr<SKHTTPServer> http_;
  std::unique_ptr<SKBonjourService> bonjour_;
  NotificationObservation addressesObservation_;
};
