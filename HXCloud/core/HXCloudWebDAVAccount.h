// HXCloud/core/HXCloudWebDAVAccount.h — a WebDAV server account: a user name on a server URL and
// port. Its dictionary form adds "url", "port" and "label" to the base keys, and writes the user
// name as "accountname".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "HXCloud/core/HXCloudAccount.h"

inline constexpr const char* kHXWebDAVAccountKeyURL = "url";
inline constexpr const char* kHXWebDAVAccountKeyPort = "port";
inline constexpr const char* kHXWebDAVAccountKeyLabel = "label";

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

  PlistDictionary toDict() const override;

 private:
  std::string username_;
  std::string url_;
  std::string port_;
  std::optional<std::string> label_;
};
