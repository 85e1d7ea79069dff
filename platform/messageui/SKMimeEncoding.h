// platform/messageui/SKMimeEncoding.h — the encodings a mail message is written with: encoded
// words for header texts (RFC 2047), parameter values (RFC 2231), quoted-printable and base64
// bodies (RFC 2045), and the message date (RFC 5322). Pure functions; lines end in CRLF.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/NSDate.h"
#include "platform/base/PlistValue.h"

namespace SKMime {

// True when every byte of `text` is printable US-ASCII (0x20…0x7E).
bool isPrintableASCII(std::string_view text);

// A header field "Name: value" for an unstructured text (a subject). Printable ASCII is kept
// as it is (unless it holds "=?", which a reader would take for an encoded word); anything else
// (non-ASCII, line breaks, control characters) becomes UTF-8 "B" encoded words of at most 75
// characters, never splitting a UTF-8 character. Long lines are folded with CRLF + space, so
// the field cannot carry a line break of its own. No trailing CRLF.
std::string unstructuredHeader(std::string_view name, std::string_view value);

// The encoded words (separated by CRLF + space) for `text`, as unstructuredHeader writes them.
std::string encodedWords(std::string_view text, std::size_t firstLineRoom = 75);

// One parameter of a Content-Type or Content-Disposition field, with its leading "; " and
// folding: `name="value"` for short printable ASCII (quotes and backslashes escaped); otherwise
// the RFC 2231 extended form `name*=utf-8''percent-encoded`, split into numbered continuations
// (`name*0*=…; name*1*=…`) that keep every line under 78 characters.
std::string parameter(std::string_view name, std::string_view value);

// `bytes` as base64 in lines of 76 characters, each ending in CRLF.
std::string base64Lines(const PlistData& bytes);

// `text` as quoted-printable (RFC 2045 6.7): line breaks (LF or CRLF) become CRLF, "=", bytes
// outside printable ASCII and blanks before a line end are written as =XX, and lines longer
// than 76 characters are broken with soft line breaks. Ends with CRLF only when `text` ends
// with a line break.
std::string quotedPrintable(std::string_view text);

// `date` in the RFC 5322 form "Tue, 16 Dec 2025 22:09:05 +0100", in the local time zone.
std::string rfc5322Date(NSDate date);

}  // namespace SKMime
