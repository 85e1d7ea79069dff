/*
 * Checks that file and network URLs split into the right parts, print back to the same text and
 * refuse malformed input.
 */
#include "platform/base/URL.h"

#include <gtest/gtest.h>

TEST(URL, FileURLsEncodeTheirPathAndKeepDirectories) {
  // The space must be escaped but the parentheses must not, as both are path characters with
  // different rules.
  URL file = URL::fileURLWithPath("/tmp/a b/Scan (2).pdf");
  EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b/Scan%20(2).pdf");
  EXPECT_EQ(file.path(), "/tmp/a b/Scan (2).pdf");
  EXPECT_EQ(file.lastPathComponent(), "Scan (2).pdf");
  EXPECT_EQ(file.pathExtension(), "pdf");
  EXPECT_EQ(file.URLByDeletingPathExtension().lastPathComponent(), "Scan (2)");

  URL folder = URL::fileURLWithPath("/tmp/docs", true);
  EXPECT_EQ(folder.absoluteString(), "file:///tmp/docs/");
  // The directory flag adds a slash to the stored path, which path() hides again.
  EXPECT_EQ(folder.URLByAppendingPathComponent("x.skanvo", true).path(), "/tmp/docs/x.skanvo");
  EXPECT_EQ(file.URLByDeletingLastPathComponent().absoluteString(), "file:///tmp/a%20b/");
}

TEST(URL, ParsesNetworkURLs) {
  auto url = URL::URLWithString("https://user@example.org:8443/a%20b/c?x=1&y=2#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->user(), "user");
  EXPECT_EQ(url->host(), "example.org");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a b/c");
  EXPECT_EQ(url->query(), "x=1&y=2");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_EQ(url->absoluteString(), "https://user@example.org:8443/a%20b/c?x=1&y=2#top");

  // The host keeps its brackets, and the colons inside them are not taken for the port separator.
  auto v6 = URL::URLWithString("http://[::1]:8080/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "[::1]");
  EXPECT_EQ(v6->port(), 8080);
}

TEST(URL, RefusesMalformedText) {
  // In order: no colon, no colon, a scheme starting with a digit, a port above 65535, a port with
  // a letter, and an unescaped space.
  for (const char* bad : {"", "no scheme", "1http://x", "http://x:99999/", "http://x:8a/", "http://a b/"}) {
    EXPECT_FALSE(URL::URLWithString(bad)) << bad;
  }
}
