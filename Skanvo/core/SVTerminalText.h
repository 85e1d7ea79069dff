// Skanvo/core/SVTerminalText.h — stored texts (document names, tags, titles, folder and account
// names) made safe to print on a terminal, where a control character is an instruction (clear
// the screen, set the window title, move the cursor) rather than text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The code point of the well-formed UTF-8 character that starts at text[at], and its length in
// bytes; length 0 when the bytes there are no such character (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, a value past U+10FFFF). `at` < text.size().
struct SVUTF8Character {
  char32_t code = 0;
  std::size_t length = 0;
};
SVUTF8Character SVDecodeUTF8At(std::string_view text, std::size_t at);

// True when all of `text` is well-formed UTF-8.
bool SVIsValidUTF8(std::string_view text);

// True for the C0 controls (U+0000–U+001F), DEL and the C1 controls (U+0080–U+009F): the code
// points a terminal may take as instructions.
bool SVIsControlCharacter(char32_t code);

// `text` as it may be printed: every control character written as an escape ("\x1B", "\u009B")
// and every byte that is not part of a well-formed UTF-8 character as "\xHH"; all else unchanged.
// The one way commands print stored texts. Pure; call from any thread.
std::string SVTerminalText(std::string_view text);
