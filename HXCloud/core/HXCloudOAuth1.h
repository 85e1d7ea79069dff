// HXCloud/core/HXCloudOAuth1.h — OAuth 1.0a request signing (RFC 5849, HMAC-SHA1), as Evernote's
// sign-in needs it.
#pragma once

#include <string>
#include <utility>
#include <vector>

using HXCloudOAuth1Parameters = std::vector<std::pair<std::string, std::string>>;

// RFC 5849 3.6 percent-encoding: everything but ALPHA, DIGIT, "-", ".", "_", "~".
std::string HXCloudOAuth1Encode(const std::string& text);

// The signature base string of a request (RFC 5849 3.4.1): `method` upper-case, `url` without its
// query, and every parameter (oauth_* and request parameters) encoded, sorted by name then value.
std::string HXCloudOAuth1BaseString(const std::string& method, const std::string& url,
                                    const HXCloudOAuth1Parameters& parameters);

// The HMAC-SHA1 signature (base64) of the base string, keyed by the encoded consumer secret and
// token secret joined by "&".
std::string HXCloudOAuth1Signature(const std::string& baseString, const std::string& consumerSecret,
                                   const std::string& tokenSecret);

// Adds oauth_consumer_key, oauth_nonce (random), oauth_signature_method, oauth_timestamp (now),
// oauth_version and, when given, oauth_token to `parameters`, then oauth_signature; returns them
// all, ready to be sent as the query of `method` `url`.
HXCloudOAuth1Parameters HXCloudOAuth1Sign(const std::string& method, const std::string& url,
                                          HXCloudOAuth1Parameters parameters, const std::string& consumerKey,
                                          const std::string& consumerSecret, const std::string& token,
                                          const std::string& tokenSecret);
