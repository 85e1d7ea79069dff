// HXCloud/core/HXCloudWebDAVAccount.h — a WebDAV server account: a user name on a server URL and
// port. Its dictionary form adds "url", "port", "label" and "validatessl" to the base keys, and
// writes the user name as "accountname". Its password is kept in the keychain only
// (HXCloudWebDAVSession).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "HXCloud/core/HXCloudAccount.h"

inline constexpr const char* kHXWebDAVAccountKeyURL = "url";
inline constexpr const char* kHXWebDAVAccountKeyPort = "port";
inline constexpr const char* kHXWebDAVAccountKeyLabel = "label";
// Bool; missing means true: the server's certificate is checked unless the user turned it off.
inline constexpr const char* kHXWebDAVAccountKeyValidateSSL = "validatessl";

class HXCloudWebDAVAccount;
using HXCloudWebDAVAccountPtr = std::shared_ptr<HXCloudWebDAVAccount>;

class HXCloudWebDAVAccount : public HXCloudAccount {
 public:
  // init(username:url:port:): userId a new UUID (canonical upper-case text), e-mail and display
  // name the user name, service WebDAV, no label.
  HXCloudWebDAVAccount(std::string username, std::string url, std::string port);

  // init(dictionary:): needs "accountname", "url", "port" as strings and the base keys ("userid"
  // among them); "label" is taken when it is a string. The service is WebDAV whatever the
  // dictionary says. nullptr when it does not read.
  static HXCloudWebDAVAccountPtr initWithDictionary(const PlistDictionary& dictionary);

  const std::string& username() const { return username_; }
  void setUsername(std::string value) { username_ = std::move(value); }
  const std::string& url() const { return url_; }
  void setUrl(std::string value) { url_ = std::move(value); }
  // The port number as text.
  const std::string& port() const { return port_; }
  void setPort(std::string value) { port_ = std::move(value); }
  const std::optional<std::string>& label() const { return label_; }
  void setLabel(std::optional<std::string> value) { label_ = std::move(value); }
  // Whether the server's certificate and host name are checked (true unless turned off).
  bool validatesCertificate() const { return validatesCertificate_; }
  void setValidatesCertificate(bool value) { validatesCertificate_ = value; }

  PlistDictionary toDict() const override;

 private:
  std::string username_;
  std::string url_;
  std::string port_;
  std::optional<std::string> label_;
  bool validatesCertificate_ = true;
};
