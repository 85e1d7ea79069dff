/*
 * Checks two ways of handling names that may hold anything: SVTerminalText rewrites what should
 * not reach a terminal, and SVCheckDocumentName refuses such names with a reason. Both tests walk
 * a table of cases. They meet in the refusal message, which has to be printable even when the
 * refused name is not.
 */
#include <gtest/gtest.h>

#include "Skanvo/core/SVDocumentName.h"
#include "Skanvo/core/SVTerminalText.h"

TEST(SVTerminalText, ControlsAndStrayBytesBecomeVisibleEscapes) {
  struct Case {
    // Two literals need care: the C1 case is split in two because a hexadecimal escape would
    // swallow the digits of "31m", and the NUL case gives its length, 5, because a plain literal
    // would end at the NUL.
    std::string in, out;
  } cases[] = {
      {"Receipts", "Receipts"},
      {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84"},
      {"\x1B[2J\x1B]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07"},
      {"a\tb\nc\rd\x7F", "a\\x09b\\x0Ac\\x0Dd\\x7F"},
      {"csi \xC2\x9B" "31m", "csi \\u009B31m"},               // C1 control, well-formed UTF-8
      {"Caf\xE9", "Caf\\xE9"},                                // Latin-1, not UTF-8
      {"cut \xE2\x82", "cut \\xE2\\x82"},                      // a sequence cut short
      {"over \xC0\xAF long", "over \\xC0\\xAF long"},          // an overlong "/"
      {"sur \xED\xA0\x80", "sur \\xED\\xA0\\x80"},             // a UTF-16 surrogate
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& c : cases) EXPECT_EQ(SVTerminalText(c.in), c.out) << c.out;
}

TEST(SVCheckDocumentName, RefusesWhatTheProgramCouldNotHaveNamed) {
  // Accepted names show how narrow the rules are: an inner dot is fine in "v1.2 final", and
  // "copy-edits" lacks the leading dot of the reserved mark ".copy-".
  struct Case {
    std::string name;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"Report", nullptr},
      {"Caf\xC3\xA9 (2)", nullptr},
      {"v1.2 final", nullptr},
      {"copy-edits", nullptr},
      {"", "it is empty"},
      {"Caf\xE9", "it is not UTF-8 text"},
      {"a\x1B[2Jb", "it holds a control character"},
      {"tab\there", "it holds a control character"},
      {"csi\xC2\x9B", "it holds a control character"},
      {".hidden", "it starts with a dot"},
      {".x.creating-0F0E0D0C-0000-4000-8000-000000000000", "it starts with a dot"},
      {"x.creating-0F0E0D0C-0000-4000-8000-000000000000", "\".creating-\", which Skanvo keeps for its unfinished work"},
      {"A (2).skanvo.copy-1234", "\".copy-\", which Skanvo keeps for its unfinished work"},
  };
  for (const auto& c : cases) {
    auto checked = SVCheckDocumentName(c.name);
    if (!c.reason) {
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error().message;
      continue;
    }
    // Stops the test here if the name was accepted, since the lines below read the error.
    ASSERT_FALSE(checked.ok()) << c.name;
    EXPECT_EQ(checked.error().code, SVDocumentNameRefusedError);
    EXPECT_NE(checked.error().message.find(c.reason), std::string::npos) << checked.error().message;
    // The message itself is safe to print: it names the name as SVTerminalText shows it.
    EXPECT_EQ(checked.error().message.find('\x1B'), std::string::npos);
    // This matters for the Latin-1 name: its stray byte must appear in the message as an escape,
    // not as itself.
    EXPECT_TRUE(SVIsValidUTF8(checked.error().message)) << checked.error().message;
  }
}
