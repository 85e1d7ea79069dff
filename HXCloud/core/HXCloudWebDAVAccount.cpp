/*
 * Converts a WebDAV account to and from its dictionary form. Reading checks the required texts,
 * builds the object with the ordinary constructor, then lays the optional and base values over it;
 * writing starts from the base dictionary and adds the WebDAV keys.
 */
#include "HXCloud/core/HXCloudWebDAVAccount.h"

#include "platform/foundation/NSUUID.h"

// The base class is initialised before the members, so it copies `username` before the member
// takes it by move.
HXCloudWebDAVAccount::HXCloudWebDAVAccount(std::string username, std::string url, std::string port)
    : HXCloudAccount(NSUUID::UUIDString(), username, HXCloudService::webDAV),
      username_(std::move(username)),
      url_(std::move(url)),
      port_(std::move(port)) {}

HXCloudWebDAVAccountPtr HXCloudWebDAVAccount::initWithDictionary(const PlistDictionary& dictionary) {
  auto text = [&](const char* key) -> const std::string* {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.asString();
  };
  const std::string* username = text(kHXCloudAccountKeyAccountName);
  const std::string* url = text(kHXWebDAVAccountKeyURL);
  const std::string* port = text(kHXWebDAVAccountKeyPort);
  if (!username || !url || !port) return nullptr;
  auto account = std::make_shared<HXCloudWebDAVAccount>(*username, *url, *port);
  if (const std::string* label = text(kHXWebDAVAccountKeyLabel)) account->label_ = *label;
  if (auto found = dictionary.find(kHXWebDAVAccountKeyValidateSSL); found != dictionary.end())
    if (auto validate = found->second.asBool()) account->validatesCertificate_ = *validate;
  // The service is forced in a copy, so the base reader sees WebDAV even when the caller's
  // dictionary lacks or contradicts it.
  PlistDictionary base = dictionary;
  base[kHXCloudAccountKeyServiceRawValue] = rawValue(HXCloudService::webDAV);
  if (!readBaseDictionary(base, *account)) return nullptr;
  return account;
}

PlistDictionary HXCloudWebDAVAccount::toDict() const {
  PlistDictionary dict = HXCloudAccount::toDict();
  // Must follow the base call: it replaces what that may have put under this key with the text
  // initWithDictionary reads back.
  dict[kHXCloudAccountKeyAccountName] = username_;
  dict[kHXWebDAVAccountKeyURL] = url_;
  dict[kHXWebDAVAccountKeyPort] = port_;
  // No key is written without a label, so it reads back as nullopt.
  if (label_) dict[kHXWebDAVAccountKeyLabel] = *label_;
  dict[kHXWebDAVAccountKeyValidateSSL] = validatesCertificate_;
  return dict;
}
