/*
 * Messages are built in memory and then judged from outside: one delivered mail is parsed by
 * Python's email package, so the writer is not checked against itself. Other tests search the
 * composed text, expect particular error codes, or compare encoder output with fixed strings.
 * Tests that deliver create a TempHome first, which keeps the outbox out of the real home folder.
 * The Python round trip needs python3 on the path; without it the expected lines are missing and
 * the test fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "platform/foundation/NSFileManager.h"
#include "platform/messageui/SKMailOutbox.h"
#include "platform/messageui/SKMimeEncoding.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"

namespace {

PlistData bytesOf(const std::string& text) { return PlistData(text.begin(), text.end()); }

// Runs python3 on `script` with the message file as argv[1]; returns what it printed.
std::string python(const std::string& script, const std::filesystem::path& file) {
  // The script lies beside the message, inside the outbox, until it is removed below.
  auto scriptFile = file.parent_path() / "check.py";
  // The temporary stream closes at the end of this statement, so the script is completely written
  // before python3 opens it.
  std::ofstream(scriptFile) << script;
  // Single quotes let the paths hold blanks, but the paths must not contain a single quote
  // themselves. Standard error is merged in, so a Python traceback shows up in the caller's
  // failure text.
  std::string command = "python3 '" + scriptFile.string() + "' '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  std::filesystem::remove(scriptFile);
  return out;
}

// Puts non-ASCII text into a display name, the subject, the body and both file names, so that each
// kind of encoding is exercised by one message.
SKMailMessage twoAttachmentMessage() {
  SKMailMessage message;
  message.from = "Skanvo Tester <tester@example.org>";
  message.toRecipients = {"anna@example.org", "Jörg Müller <joerg@example.org>"};
  message.ccRecipients = {"copy@example.org"};
  message.subject = "Scans für Jörg — Rechnung März 2026, a subject long enough to need folding across lines";
  message.body = "Hello,\nhere are the scans. Grüße\n";
  PlistData binary(3000);
  // The cast keeps the value modulo 256, and as 7 is odd, 256 successive indexes produce each byte
  // value once: index 37 gives 259, stored as 3. NUL, CR, LF and "=" therefore all occur in the
  // attachment.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
  message.attachments.push_back({binary, "application/pdf", "Rechnung März.pdf"});
  // The name is too long for one line of 78 characters, so it has to be split and joined again by
  // the reader. The content is six bytes of text, whatever the declared type says.
  message.attachments.push_back(
      {bytesOf("plain\n"), "image/jpeg",
       "Ein sehr langer Dateiname mit Umlauten äöü und noch mehr Text damit er umbrochen wird.jpeg"});
  return message;
}

}  // namespace

TEST(SKMailOutbox, MessageWithTwoAttachmentsReadsBackWithPythonEmail) {
  TempHome home;
  SKConfig::reload();
  auto file = SKMailOutbox::deliver(twoAttachmentMessage());
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->parent_path(), home.home() / "Library" / "Outbox");
  EXPECT_EQ(file->extension(), ".eml");

  // The default policy makes Python decode encoded words and extended file names. Splitting at
  // CRLF alone means a bare LF would not hide an overlong line, and repr keeps the body on a
  // single output line.
  const std::string script = R"PY(
import sys, email, email.policy
raw = open(sys.argv[1], 'rb').read()
assert all(len(l) <= 78 for l in raw.split(b'\r\n')), 'long line'
m = email.message_from_bytes(raw, policy=email.policy.default)
print('SUBJECT', m['subject'])
print('TO', m['to'])
print('CC', m['cc'])
print('TYPE', m.get_content_type())
parts = list(m.iter_parts())
print('PARTS', len(parts))
print('BODY', repr(parts[0].get_content().replace('\r\n', '\n')))
for p in m.iter_attachments():
    data = p.get_payload(decode=True)
    print('ATT', p.get_content_type(), p.get_filename(), len(data), sum(data) % 65536)
print('DEFECTS', len(m.defects) + sum(len(p.defects) for p in m.walk()))
)PY";
  std::string out = python(script, *file);
  // The same checksum as in the script, taken over the bytes as generated: they add up to 382428,
  // which modulo 65536 is 54748.
  long sum = 0;
  for (std::size_t i = 0; i < 3000; ++i) sum += static_cast<std::uint8_t>(i * 7);
  EXPECT_NE(out.find("SUBJECT Scans für Jörg — Rechnung März 2026, a subject long enough to need folding across lines\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("TO anna@example.org, Jörg Müller <joerg@example.org>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("CC copy@example.org\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TYPE multipart/mixed\n"), std::string::npos) << out;
  // The body text counts as a part too, next to the two attachments.
  EXPECT_NE(out.find("PARTS 3\n"), std::string::npos) << out;
  // The doubled backslashes match the two characters that repr prints for a line break.
  EXPECT_NE(out.find("BODY 'Hello,\\nhere are the scans. Grüße\\n'"), std::string::npos) << out;
  EXPECT_NE(out.find("ATT application/pdf Rechnung März.pdf 3000 " + std::to_string(sum % 65536) + "\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("ATT image/jpeg Ein sehr langer Dateiname mit Umlauten äöü und noch mehr Text damit er "
                     "umbrochen wird.jpeg 6 "),
            std::string::npos) << out;
  // Python's parser records malformed structure as defects instead of raising an error, so the
  // count must be checked explicitly.
  EXPECT_NE(out.find("DEFECTS 0\n"), std::string::npos) << out;
  struct stat info {};
  ASSERT_EQ(::stat(file->parent_path().c_str(), &info), 0);
  // The mask drops the file type bits; what remains must grant access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SKMailOutbox, PlainMessageWithoutAttachmentsIsOneTextPart) {
  TempHome home;
  SKMailMessage message;
  message.from = "a@example.org";
  message.toRecipients = {"b@example.org"};
  message.subject = "Hi";
  message.body = "line one\r\nline two";
  auto text = message.rfc5322Text();
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("Subject: Hi\r\n"), std::string::npos);
  // The body has no final line break, yet the message must end with one. Being plain ASCII with
  // short lines, it is expected to go out unencoded as 7bit.
  EXPECT_NE(text->find("Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                       "line one\r\nline two\r\n"),
            std::string::npos);
  EXPECT_EQ(text->find("multipart"), std::string::npos);
}

// Each case starts from a valid message and spoils one thing, so the expected error code can only
// come from that change.
TEST(SKMailOutbox, RefusesWhatCannotGoIntoAHeader) {
  TempHome home;
  struct Case {
    const char* what;
    SKMailMessage message;
    long code;
  };
  auto base = [] {
    SKMailMessage m;
    m.from = "a@example.org";
    m.toRecipients = {"b@example.org"};
    return m;
  };
  std::vector<Case> cases;
  cases.push_back({"injected header", base(), SKMailErrorInvalidAddress});
  cases.back().message.toRecipients = {"b@example.org\r\nBcc: evil@example.org"};
  cases.push_back({"no recipient", base(), SKMailErrorNoRecipients});
  cases.back().message.toRecipients.clear();
  cases.push_back({"bad mime type", base(), SKMailErrorInvalidAttachment});
  cases.back().message.attachments = {{bytesOf("x"), "application/pdf\r\nX-Evil: 1", "a.pdf"}};
  cases.push_back({"no file name", base(), SKMailErrorInvalidAttachment});
  cases.back().message.attachments = {{bytesOf("x"), "application/pdf", ""}};
  // Non-ASCII is refused in the address itself, while twoAttachmentMessage shows it accepted in a
  // display name.
  cases.push_back({"non-ASCII address", base(), SKMailErrorInvalidAddress});
  cases.back().message.toRecipients = {"jörg@example.org"};
  for (auto& c : cases) {
    auto file = SKMailOutbox::deliver(c.message);
    ASSERT_FALSE(file.ok()) << c.what;
    EXPECT_EQ(file.error().code, c.code) << c.what;
  }
  // A refused message must leave nothing behind; a missing outbox folder is as good as an empty
  // one.
  auto left = NSFileManager::contentsOfDirectoryAtPath(SKMailOutbox::outboxDirectory());
  EXPECT_TRUE(!left.ok() || left->empty());
}

TEST(SKMailOutbox, SubjectWithLineBreakCannotAddHeaders) {
  SKMailMessage message;
  message.from = "a@example.org";
  message.toRecipients = {"b@example.org"};
  message.subject = "Hello\r\nBcc: evil@example.org";
  auto text = message.rfc5322Text();
  ASSERT_TRUE(text.ok());
  // The words may survive inside the encoded subject, but must not begin a header line of their
  // own.
  EXPECT_EQ(text->find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(text->find("Subject: =?utf-8?B?"), std::string::npos);
}

// A regular file occupies the folder's path, which blocks the outbox even when the test runs with
// rights that ignore file permissions.
TEST(SKMailOutbox, UnwritableOutboxMeansNoMail) {
  TempHome home;
  std::filesystem::create_directories(home.home() / "Library");
  std::ofstream(home.home() / "Library" / "Outbox") << "not a folder";
  EXPECT_FALSE(SKMailOutbox::canSendMail());
  SKMailMessage message;
  message.from = "a@example.org";
  message.toRecipients = {"b@example.org"};
  auto file = SKMailOutbox::deliver(message);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().code, SKMailErrorOutboxUnavailable);
}

// In the 80-character case, 75 characters plus the soft break's "=" fill the 76 allowed, and the
// remaining 5 go on the next line.
TEST(SKMime, QuotedPrintableRules) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a=b", "a=3Db"},
      {"trailing \nx", "trailing=20\r\nx"},
      {"ü\n", "=C3=BC\r\n"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      {"end\n", "end\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(SKMime::quotedPrintable(c.in), c.out) << c.in;
}

// The text is 200 bytes long, too much for one encoded word, so the encoder has to choose where to
// cut between characters of different lengths.
TEST(SKMime, EncodedWordsNeverSplitACharacter) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "ä€";  // 2- and 3-byte characters
  std::string words = SKMime::encodedWords(text);
  std::size_t start = 0;
  std::string decoded;
  while ((start = words.find("=?utf-8?B?", start)) != std::string::npos) {
    auto end = words.find("?=", start + 10);
    // The prefix is 10 characters long, and adding 2 to the distance counts the closing "?=" as
    // well. Base64 contains no "?", so the first "?=" found is the real end.
    ASSERT_LE(end - start + 2, 75u);
    auto chunk = base64Decode(words.substr(start + 10, end - start - 10));
    ASSERT_TRUE(chunk);
    ASSERT_FALSE(chunk->empty());
    // UTF-8 continuation bytes have 10 as their top two bits: "ä" is C3 A4, and A4 masked with C0
    // gives 80.
    EXPECT_NE((*chunk)[0] & 0xC0, 0x80) << "chunk starts inside a character";
    decoded.append(chunk->begin(), chunk->end());
    start = end;
  }
  // Also fails when no encoded word was found at all, since nothing would have been decoded.
  EXPECT_EQ(decoded, text);
}
