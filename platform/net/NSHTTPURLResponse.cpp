/*
 * Looks up response header fields and derives the bare media type from one of them.
 */
#include "platform/net/NSHTTPURLResponse.h"

std::optional<std::string> NSHTTPURLResponse::valueForHTTPHeaderField(const std::string& field) const {
  auto it = headers_.find(field);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

std::string NSHTTPURLResponse::MIMEType() const {
  auto type = valueForHTTPHeaderField("Content-Type");
  if (!type) return {};
  // Without a ";" the whole value is kept; " Text/HTML ; charset=utf-8" ends up as "text/html".
  std::string mime = type->substr(0, type->find(';'));
  auto first = mime.find_first_not_of(" \t");
  auto last = mime.find_last_not_of(" \t");
  // A blank value has no first character to cut from.
  if (first == std::string::npos) return {};
  mime = mime.substr(first, last - first + 1);
  for (char& c : mime) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return mime;
}
