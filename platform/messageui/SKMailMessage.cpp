/*
 * Builds the RFC 5322 text of a message by appending header fields in order and then the body.
 * Recipients and attachments are checked first and addresses when their field is written; the
 * first error ends the work, so no partial text is returned. The SKMime functions do the encoding,
 * while textPart() picks the form of the body. That part then stands alone or comes first in a
 * multipart message.
 */
#include "platform/messageui/SKMailMessage.h"

#include "platform/foundation/NSUUID.h"
#include "platform/messageui/SKMimeEncoding.h"

namespace {

NSError mailError(long code, std::string message) { return NSError(kSKMailErrorDomain, code, std::move(message)); }

bool isTokenChar(unsigned char c) {
  // Leaves out the blank, control characters, DEL and non-ASCII bytes.
  if (c <= 0x20 || c >= 0x7F) return false;
  static const std::string specials = "()<>@,;:\\\"/[]?=";
  return specials.find(static_cast<char>(c)) == std::string::npos;
}

bool isMimeType(const std::string& type) {
  auto slash = type.find('/');
  // Both sides of the slash must be non-empty. A second slash fails below, since "/" is no token
  // character, and so do parameters: "text/plain; charset=utf-8" is refused for its ";".
  if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (i != slash && !isTokenChar(static_cast<unsigned char>(type[i]))) return false;
  }
  return true;
}

std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// One address as it goes into a header: a bare address, or a display name (quoted when plain
// ASCII, encoded words otherwise) and the address in angle brackets.
Result<std::string> headerAddress(const std::string& text) {
  // Runs on the raw text, before trimming. A CR or LF let through here would end the header line,
  // and the rest of the address would be read as a field of its own.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return mailError(SKMailErrorInvalidAddress, "An address holds a control character.");
  }
  std::string name;
  std::string address = trim(text);
  auto open = address.rfind('<');
  // In "Ann <ann@host>" the bracket is at 4 of 14 characters, so the address is the 8 characters
  // from 5 on. Without a closing ">" the text stays whole and fails the check below because of its
  // "<".
  if (open != std::string::npos && address.back() == '>') {
    name = trim(address.substr(0, open));
    address = address.substr(open + 1, address.size() - open - 2);
  }
  if (address.empty() || address.find_first_of("<>,; \t\"") != std::string::npos ||
      !SKMime::isPrintableASCII(address)) {
    return mailError(SKMailErrorInvalidAddress, "\"" + address + "\" is not a mail address.");
  }
  // Quotes given by the caller come off here because the name is quoted again below; otherwise
  // they would appear as part of the name.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (name.empty()) return address;
  // A name with "=?" is encoded even when it is ASCII, so that a mail reader does not take the
  // literal text for an encoded word.
  if (SKMime::isPrintableASCII(name) && name.find("=?") == std::string::npos) {
    std::string quoted;
    for (char c : name) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return "\"" + quoted + "\" <" + address + ">";
  }
  return SKMime::encodedWords(name) + " <" + address + ">";
}

Result<std::string> addressField(const char* field, const std::vector<std::string>& addresses) {
  std::string out = std::string(field) + ": ";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    auto one = headerAddress(addresses[i]);
    if (!one) return one.error();
    // A line break followed by a blank continues the field, so a long list gets one line per
    // address.
    if (i > 0) out += ",\r\n ";
    out += *one;
  }
  return out + "\r\n";
}

// The text part: 7bit when it is short-lined ASCII, quoted-printable otherwise.
std::string textPart(const std::string& body, bool html) {
  std::string type = html ? "text/html" : "text/plain";
  bool sevenBit = true;
  std::size_t lineLength = 0;
  for (unsigned char c : body) {
    if (c == '\n') {
      lineLength = 0;
      continue;
    }
    // The length is counted last, and only for characters that 7bit allows. The 76th character of
    // a line still passes, the 77th turns the whole body to quoted-printable. A CR counts as a
    // character of its line.
    if (c >= 0x80 || c == 0 || (c < 0x20 && c != '\t' && c != '\r') || ++lineLength > 76) {
      sevenBit = false;
      break;
    }
  }
  std::string out = "Content-Type: " + type + "; charset=\"utf-8\"\r\n";
  if (sevenBit) {
    out += "Content-Transfer-Encoding: 7bit\r\n\r\n";
    std::string normalised;
    for (std::size_t i = 0; i < body.size(); ++i) {
      // The CR of a CRLF is skipped because its LF writes both characters. A lone CR or LF also
      // becomes CRLF, so "a\r\nb\nc" ends up with one kind of line end.
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
      if (body[i] == '\n' || body[i] == '\r') normalised += "\r\n";
      else normalised += body[i];
    }
    return out + normalised;
  }
  return out + "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + SKMime::quotedPrintable(body);
}

}  // namespace

Result<std::string> SKMailMessage::rfc5322Text() const {
  if (toRecipients.empty() && ccRecipients.empty()) {
    return mailError(SKMailErrorNoRecipients, "The message has no recipient.");
  }
  // Attachments are checked before any text is built, so a bad one fails the message before its
  // addresses are looked at.
  for (const auto& attachment : attachments) {
    if (attachment.fileName.empty()) return mailError(SKMailErrorInvalidAttachment, "An attachment has no file name.");
    if (!isMimeType(attachment.mimeType)) {
      return mailError(SKMailErrorInvalidAttachment, "An attachment has no valid MIME type.");
    }
  }
  std::string out;
  out += "Date: " + SKMime::rfc5322Date(date) + "\r\n";
  auto sender = headerAddress(from);
  if (!sender) return sender.error();
  out += "From: " + *sender + "\r\n";
  for (auto [field, list] : {std::pair{"To", &toRecipients}, {"Cc", &ccRecipients}}) {
    // An empty list writes no field at all; a message with only Cc recipients has no To line.
    if (list->empty()) continue;
    auto line = addressField(field, *list);
    if (!line) return line.error();
    out += *line;
  }
  out += SKMime::unstructuredHeader("Subject", subject) + "\r\n";
  std::string id = messageId.empty() ? NSUUID::UUIDString() + "@skanvo.invalid" : messageId;
  // A given id that would break the angle brackets around it is replaced by a new one, not
  // reported as an error.
  if (!SKMime::isPrintableASCII(id) || id.find_first_of("<> ") != std::string::npos) {
    id = NSUUID::UUIDString() + "@skanvo.invalid";
  }
  out += "Message-ID: <" + id + ">\r\n";
  out += "MIME-Version: 1.0\r\n";

  std::string text = textPart(body, bodyIsHTML);
  // The line break before a boundary belongs to the boundary (RFC 2046), so every part's
  // content is followed by one of its own and keeps its last line break.
  if (attachments.empty()) {
    // A body without a final line break gets one. An empty body needs none, since the blank line
    // after the part's headers already ends in CRLF.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    return out + text;
  }

  // "=_" cannot occur in base64 or quoted-printable output; the check covers a 7bit body.
  std::string boundary;
  do {
    boundary = "=_skanvo_" + NSUUID::UUIDString();
  } while (text.find(boundary) != std::string::npos);
  out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
  out += "This is a multi-part message in MIME format.\r\n";
  out += "--" + boundary + "\r\n" + text + "\r\n";
  for (const auto& attachment : attachments) {
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + attachment.mimeType + SKMime::parameter("name", attachment.fileName) + "\r\n";
    out += "Content-Disposition: attachment" + SKMime::parameter("filename", attachment.fileName) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    // base64Lines() ends its last line with CRLF, which serves as the line break before the next
    // boundary, so none is added here.
    out += SKMime::base64Lines(attachment.data);
  }
  // The two hyphens after the boundary mark the end of the last part.
  out += "--" + boundary + "--\r\n";
  return out;
}
