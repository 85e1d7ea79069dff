/*
 * Signs a request in steps: the oauth_* parameters are added, the whole list is encoded and sorted
 * into a base string, and that string is hashed with a key made of both secrets. The signature is
 * appended last. The request must then be sent with the same method, URL and parameters, or the
 * service computes another signature.
 */
#include "HXCloud/core/HXCloudOAuth1.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>

#include "HXCloud/core/HXCloudOAuth2.h"

std::string HXCloudOAuth1Encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep isalnum defined and the table index in range above 127. A space becomes
  // %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string HXCloudOAuth1BaseString(const std::string& method, const std::string& url,
                                    const HXCloudOAuth1Parameters& parameters) {
  std::vector<std::pair<std::string, std::string>> encoded;
  // Encoding comes before sorting because the order is that of the encoded text. Repeated names
  // are kept and ordered by value: a=2, b=x y, a=1 gives a=1&a=2&b=x%20y, which is encoded once
  // more below.
  for (const auto& [k, v] : parameters) encoded.emplace_back(HXCloudOAuth1Encode(k), HXCloudOAuth1Encode(v));
  std::sort(encoded.begin(), encoded.end());
  std::string normalized;
  for (const auto& [k, v] : encoded) normalized += (normalized.empty() ? "" : "&") + k + "=" + v;
  // The query is dropped, so its parameters count only if the caller also passes them in the list.
  std::string base = url.substr(0, url.find('?'));
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper + "&" + HXCloudOAuth1Encode(base) + "&" + HXCloudOAuth1Encode(normalized);
}

std::string HXCloudOAuth1Signature(const std::string& baseString, const std::string& consumerSecret,
                                   const std::string& tokenSecret) {
  // The "&" stays even when the token secret is empty, as it is before a token exists.
  std::string key = HXCloudOAuth1Encode(consumerSecret) + "&" + HXCloudOAuth1Encode(tokenSecret);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(baseString.data()), baseString.size(), digest, &length);
  // Base64 plus the terminating NUL that EVP_EncodeBlock writes: 20 digest bytes need 4 * 7 + 1 =
  // 29. It returns 28, and the resize drops the NUL.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length));
  out.resize(written);
  return out;
}

HXCloudOAuth1Parameters HXCloudOAuth1Sign(const std::string& method, const std::string& url,
                                          HXCloudOAuth1Parameters parameters, const std::string& consumerKey,
                                          const std::string& consumerSecret, const std::string& token,
                                          const std::string& tokenSecret) {
  parameters.emplace_back("oauth_consumer_key", consumerKey);
  parameters.emplace_back("oauth_nonce", HXCloudMakeState());
  parameters.emplace_back("oauth_signature_method", "HMAC-SHA1");
  parameters.emplace_back("oauth_timestamp", std::to_string(std::time(nullptr)));
  parameters.emplace_back("oauth_version", "1.0");
  if (!token.empty()) parameters.emplace_back("oauth_token", token);
  std::string signature =
      HXCloudOAuth1Signature(HXCloudOAuth1BaseString(method, url, parameters), consumerSecret, tokenSecret);
  // Added after signing, because the signature is not part of its own base string.
  parameters.emplace_back("oauth_signature", signature);
  return parameters;
}
