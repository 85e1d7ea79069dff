/*
 * Encodes header values, parameters, bodies and dates so that a mail holds only ASCII and short
 * lines. The functions keep no state and mostly choose by content: plain text stays readable, and
 * the rest becomes encoded words, percent-encoded parameters or quoted-printable. Length limits
 * are applied while the output is built, with care not to cut through a character or an escape.
 */
#include "platform/messageui/SKMimeEncoding.h"

#include <time.h>

#include <cmath>
#include <cstdio>

namespace SKMime {

namespace {

constexpr std::size_t kEncodedWordOverhead = 12;  // "=?utf-8?B?" + "?="
constexpr std::size_t kMaxEncodedWord = 75;
constexpr std::size_t kFoldAt = 78;
constexpr std::size_t kQuotedParameterMax = 60;
constexpr std::size_t kExtendedChunk = 60;

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Raw bytes whose base64 fits in `room` characters of an encoded word.
std::size_t rawBytesFor(std::size_t room) {
  // Even in a tiny room one base64 group is taken, so that encodedWords() moves forward.
  if (room <= kEncodedWordOverhead + 4) return 3;
  // Whole groups of 3 bytes need no padding inside a text. A room of 75 leaves 63 characters,
  // which is 15 groups or 45 bytes, and the word is 72 long.
  return (room - kEncodedWordOverhead) / 4 * 3;
}

std::string word(std::string_view bytes) {
  return "=?utf-8?B?" + base64Encode(PlistData(bytes.begin(), bytes.end())) + "?=";
}

// A parameter value may go out as a quoted string.
bool isQuotable(std::string_view value) {
  return value.size() <= kQuotedParameterMax && isPrintableASCII(value);
}

// The characters "*", "'" and "%" are left out because they have a meaning of their own in the
// extended parameter form.
bool isAttributeChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '&': case '+': case '-': case '.': case '^': case '_':
    case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

std::string hexByte(unsigned char c) {
  static const char* digits = "0123456789ABCDEF";
  return {'=', digits[c >> 4], digits[c & 15]};
}

}  // namespace

bool isPrintableASCII(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string encodedWords(std::string_view text, std::size_t firstLineRoom) {
  std::string out;
  std::size_t pos = 0;
  std::size_t room = std::min(firstLineRoom, kMaxEncodedWord);
  // The loop would write nothing for an empty text, but the result must be a word.
  if (text.empty()) return word("");
  while (pos < text.size()) {
    std::size_t take = std::min(rawBytesFor(room), text.size() - pos);
    std::size_t end = pos + take;
    // Back up to the start of a UTF-8 character, unless the whole chunk is continuation bytes.
    std::size_t cut = end;
    while (cut < text.size() && cut > pos && isContinuationByte(static_cast<unsigned char>(text[cut]))) --cut;
    // With 44 ASCII bytes before "é", the cut at 45 falls inside the character and moves back to
    // 44, so "é" starts the next word. If backing up reaches pos, the first end is kept, or the
    // loop would never advance.
    if (cut > pos) end = cut;
    if (!out.empty()) out += "\r\n ";
    out += word(text.substr(pos, end - pos));
    pos = end;
    // Only the first word shares its line with the field name.
    room = kMaxEncodedWord;
  }
  return out;
}

std::string unstructuredHeader(std::string_view name, std::string_view value) {
  std::string head = std::string(name) + ": ";
  bool plain = isPrintableASCII(value) && value.find("=?") == std::string_view::npos;
  if (plain) {
    // Fold at blanks; a word too long for any line sends the text to encoded words instead.
    std::string out = head;
    std::size_t lineLength = out.size();
    std::size_t pos = 0;
    while (pos < value.size()) {
      // The search starts after pos, so a piece keeps its leading blank: "Hello big world" splits
      // into "Hello", " big" and " world". When a line is folded, that blank opens the new line
      // and nothing of the text is lost.
      std::size_t next = value.find(' ', pos + 1);
      if (next == std::string_view::npos) next = value.size();
      std::string_view piece = value.substr(pos, next - pos);  // starts with the blank, if any
      if (piece.size() > 900) {
        plain = false;
        break;
      }
      // The test against the head's length keeps the first word beside the field name, as a fold
      // there would leave that line without content.
      if (lineLength + piece.size() > kFoldAt && lineLength > head.size() && piece.front() == ' ') {
        out += "\r\n";
        lineLength = 0;
      }
      out += piece;
      lineLength += piece.size();
      pos = next;
    }
    if (plain) return out;
  }
  // For "Subject: " the room is 78 - 9 - 1 = 68, which takes 42 bytes in a word of 68 characters.
  // The comparison comes first because the unsigned subtraction would wrap for a very long name.
  std::size_t firstRoom = kFoldAt > head.size() + 1 ? kFoldAt - head.size() - 1 : kMaxEncodedWord;
  return head + encodedWords(value, firstRoom);
}

std::string parameter(std::string_view name, std::string_view value) {
  std::string n(name);
  if (isQuotable(value)) {
    std::string quoted;
    for (char c : value) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return ";\r\n " + n + "=\"" + quoted + "\"";
  }
  // The charset opens the value once, also when it is split below: "é.pdf" becomes
  // utf-8''%C3%A9.pdf.
  std::string encoded = "utf-8''";
  static const char* digits = "0123456789ABCDEF";
  for (unsigned char c : value) {
    if (isAttributeChar(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    }
  }
  if (encoded.size() <= kExtendedChunk) return ";\r\n " + n + "*=" + encoded;
  std::string out;
  std::size_t pos = 0;
  // Longer values are numbered from 0, as in filename*0*= and filename*1*=, and the reader joins
  // them in that order.
  for (int index = 0; pos < encoded.size(); ++index) {
    std::size_t end = std::min(pos + kExtendedChunk, encoded.size());
    // Never split a %XX triplet.
    if (end < encoded.size()) {
      // A literal "%" was encoded as %25, so a "%" here surely starts a triplet. A chunk ending in
      // "%" gives back one character, one ending in "%C" two.
      if (encoded[end - 1] == '%') end -= 1;
      else if (end >= 2 && encoded[end - 2] == '%') end -= 2;
    }
    out += ";\r\n " + n + "*" + std::to_string(index) + "*=" + encoded.substr(pos, end - pos);
    pos = end;
  }
  return out;
}

std::string base64Lines(const PlistData& bytes) {
  std::string all = base64Encode(bytes);
  std::string out;
  out.reserve(all.size() + all.size() / 76 * 2 + 2);
  // 57 bytes fill a line of 76 characters; 58 bytes make 80 characters and so a second line of 4.
  for (std::size_t pos = 0; pos < all.size(); pos += 76) {
    out.append(all, pos, 76);
    out += "\r\n";
  }
  return out;
}

std::string quotedPrintable(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    bool lastLine = lf == std::string_view::npos;
    std::string_view line = text.substr(start, (lastLine ? text.size() : lf) - start);
    // CRLF and LF input both come out as CRLF. A CR elsewhere in the line is written as =0D.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lastLine && line.empty()) break;  // the text ended with a line break (or is empty)
    std::size_t length = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      bool atEnd = i + 1 == line.size();
      std::string token;
      // A blank at the end of a line could be stripped on the way, so it is encoded: "a " becomes
      // "a=20".
      if ((c == ' ' || c == '\t') && !atEnd) token = std::string(1, static_cast<char>(c));
      else if (c >= 0x21 && c <= 0x7E && c != '=') token = std::string(1, static_cast<char>(c));
      else token = hexByte(c);
      // Keep room for the soft break's "=" (76 characters at most per line).
      if (length + token.size() > 75) {
        out += "=\r\n";
        length = 0;
      }
      out += token;
      length += token.size();
    }
    // A text without a final line break gets none, so decoding gives back the same ending.
    if (lastLine) break;
    out += "\r\n";
    start = lf + 1;
  }
  return out;
}

std::string rfc5322Date(NSDate date) {
  // RFC 5322 wants these English names, while strftime() would follow the process's locale.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t seconds = static_cast<time_t>(std::floor(date.timeIntervalSince1970));
  struct tm local {};
  localtime_r(&seconds, &local);
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  // The sign is taken off first, since division and remainder would both be negative: -270 minutes
  // prints as -0430.
  if (offset < 0) offset = -offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday % 7],
                local.tm_mday, months[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, sign, offset / 60, offset % 60);
  return buffer;
}

}  // namespace SKMime
