/*
 * Walks text one UTF-8 character at a time to check it or make it printable. SVDecodeUTF8At takes
 * each step, and its length drives both loops: on 0, SVIsValidUTF8 stops with false, while
 * SVTerminalText escapes that single byte and resumes at the next. Nothing is kept between calls.
 */
#include "Skanvo/core/SVTerminalText.h"

#include <cstdio>

SVUTF8Character SVDecodeUTF8At(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t code, least;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07, least = 0x10000;
  else return {};
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Rejects overlong forms the lead byte cannot reveal: E0 80 80 yields 0, below 0x800.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

bool SVIsValidUTF8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto character = SVDecodeUTF8At(text, at);
    if (character.length == 0) return false;
    at += character.length;
  }
  return true;
}

bool SVIsControlCharacter(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::string SVTerminalText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  char escape[8];
  for (std::size_t at = 0; at < text.size();) {
    const auto character = SVDecodeUTF8At(text, at);
    if (character.length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
      shown += escape;
      ++at;
      continue;
    }
    if (SVIsControlCharacter(character.code)) {
      std::snprintf(escape, sizeof escape, character.code < 0x80 ? "\\x%02X" : "\\u%04X",
                    static_cast<unsigned>(character.code));
      shown += escape;
    } else {
      shown.append(text.substr(at, character.length));
    }
    at += character.length;
  }
  return shown;
}
