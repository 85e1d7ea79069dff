// platform/messageui/SKMailMessage.h — one e-mail message and its RFC 5322 / MIME form.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/NSDate.h"
#include "platform/base/PlistValue.h"

// Error domain of the mail stand-in and its codes.
inline constexpr const char* kSKMailErrorDomain = "com.halvorix.skanvo.mail";
enum : long {
  SKMailErrorInvalidAddress = 1,     // a recipient or sender that cannot go into a header
  SKMailErrorInvalidAttachment = 2,  // an attachment without a file name or with a bad MIME type
  SKMailErrorNoRecipients = 3,
  SKMailErrorOutboxUnavailable = 4,  // the outbox folder cannot be made or written
};

struct SKMailAttachment {
  PlistData data;
  std::string mimeType;  // "type/subtype"
  std::string fileName;  // any UTF-8 text; written with RFC 2231 encoding where needed
};

struct SKMailMessage {
  std::string from;                     // "addr@host" or "Display Name <addr@host>"
  std::vector<std::string> toRecipients;  // same forms as `from`
  std::vector<std::string> ccRecipients;
  std::string subject;
  std::string body;
  bool bodyIsHTML = false;
  std::vector<SKMailAttachment> attachments;
  NSDate date;            // written as the Date field
  std::string messageId;  // without angle brackets; made up when empty

  // The message as RFC 5322 text with CRLF line ends: a text part alone, or multipart/mixed
  // with the text part first and one base64 part per attachment (Content-Type with a name
  // parameter, Content-Disposition attachment with the file name). Non-ASCII subjects and
  // display names become RFC 2047 encoded words; non-ASCII or long file names RFC 2231
  // parameters. Fails with SKMailErrorInvalidAddress for an address holding a line break,
  // a control character or non-ASCII outside a display name, SKMailErrorNoRecipients when
  // there is no recipient at all, and SKMailErrorInvalidAttachment for an attachment without
  // a file name or with a MIME type that is not a "type/subtype" token pair.
  Result<std::string> rfc5322Text() const;
};
