/*
 * Checks configuration lookup end to end: a test writes a file under the temporary configuration
 * tree, asks for keys and compares the answers or the log. The first lookup reads the file and
 * later ones reuse that read until reload(), so a test must write its file before its first
 * lookup. Environment variables are looked at on every call and win over the file.
 */
#include "platform/security/SKConfig.h"
#include "platform/security/tests/SecurityTestSupport.h"

namespace {

class SKConfigTest : public SecurityEnvironment {
 protected:
  // Variables set by a test belong to the whole process, so one left behind would override the
  // file values of later tests. A test that sets a new name must add it here.
  void TearDown() override {
    for (const char* name : {"SKANVO_DROPBOX_APPKEY", "SKANVO_BOX_CLIENT_SECRET", "SKANVO_MISSING"})
      unsetenv(name);
    SecurityEnvironment::TearDown();
  }
};

TEST_F(SKConfigTest, ParsesKeyValueLines) {
  writeFile(config_ / "skanvo" / "skanvo.conf",
            "\xEF\xBB\xBF# cloud credentials\n"
            "\n"
            "dropbox.appKey = abc123\n"
            "   box.client-secret=  s3cr#t  \r\n"
            "webdav.greeting = \"  two spaces  \"\n"
            "service.url = https://example.org/a#frag\n"
            "this line has no equals sign\n"
            "bad key = 1\n"
            "= nokey\n"
            "quote.open = \"unclosed\n"
            "salt = first\n"
            "salt = second\n"
            "empty.value =\n");
  // Here nullopt means no usable line and "" means a present but empty value. For
  // box.client-secret the outer spaces and the carriage return go while the # stays, giving
  // "s3cr#t".
  struct Case {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"dropbox.appKey", "abc123"},
      {"box.client-secret", "s3cr#t"},
      {"webdav.greeting", "  two spaces  "},
      {"service.url", "https://example.org/a#frag"},
      {"quote.open", std::nullopt},
      {"bad key", std::nullopt},
      {"salt", "second"},
      {"empty.value", ""},
      {"dropbox.appkey", std::nullopt},  // keys are case-sensitive
  };
  for (const auto& c : cases) EXPECT_EQ(SKConfig::stringForKey(c.key), c.value) << c.key;
}

TEST_F(SKConfigTest, MalformedLinesAreLoggedByNumberWithoutContent) {
  writeFile(config_ / "skanvo" / "skanvo.conf",
            "ok = 1\nleaky-secret-value-without-equals\nbad key = another-leaky-value\n");
  // This lookup must come before logText(), because it triggers the parse that logs the bad lines.
  EXPECT_EQ(SKConfig::stringForKey("ok"), "1");
  std::string log = logText();
  EXPECT_NE(log.find("line 2"), std::string::npos) << log;
  EXPECT_NE(log.find("line 3"), std::string::npos) << log;
  EXPECT_EQ(log.find("leaky"), std::string::npos) << log;
}

TEST_F(SKConfigTest, EnvironmentOverridesFile) {
  writeFile(config_ / "skanvo" / "skanvo.conf",
            "dropbox.appKey = from-file\nbox.client_secret = file\n");
  EXPECT_EQ(SKConfig::stringForKey("dropbox.appKey"), "from-file");
  // The key maps to its variable by upper-casing and turning the dot into an underscore; no
  // reload() is needed.
  setenv("SKANVO_DROPBOX_APPKEY", "from-env", 1);
  EXPECT_EQ(SKConfig::stringForKey("dropbox.appKey"), "from-env");
  setenv("SKANVO_BOX_CLIENT_SECRET", "", 1);  // a set variable wins even when empty
  EXPECT_EQ(SKConfig::stringForKey("box.client_secret"), "");
  EXPECT_EQ(SKConfig::stringForKey("missing", "fallback"), "fallback");
  setenv("SKANVO_MISSING", "env-only", 1);
  EXPECT_EQ(SKConfig::stringForKey("missing", "fallback"), "env-only");
}

TEST_F(SKConfigTest, MissingFileGivesNoValuesAndReloadRereads) {
  // The absence of the file is cached too.
  EXPECT_EQ(SKConfig::stringForKey("dropbox.appKey"), std::nullopt);
  writeFile(config_ / "skanvo" / "skanvo.conf", "dropbox.appKey = later\n");
  EXPECT_EQ(SKConfig::stringForKey("dropbox.appKey"), std::nullopt);  // still the cached read
  SKConfig::reload();
  EXPECT_EQ(SKConfig::stringForKey("dropbox.appKey"), "later");
  EXPECT_EQ(SKConfig::configurationFilePath(), config_ / "skanvo" / "skanvo.conf");
}

}  // namespace
