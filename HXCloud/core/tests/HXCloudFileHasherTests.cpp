/*
 * Checks the content hashes that the different cloud services use, over data in memory and over
 * files. Fixed digests anchor the basic algorithms and the block-wise Dropbox hash, and file
 * results are then compared with the in-memory ones. The last test covers which form each service
 * gets and how an unreadable file is reported.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "HXCloud/core/HXCloudFileHasher.h"
#include "platform/testing/TempHome.h"

namespace {

// Takes the characters without a terminating zero byte, which would change every digest.
PlistData bytes(const std::string& text) { return PlistData(text.begin(), text.end()); }

// A pattern that differs from block to block position, so a wrong block split changes the hash.
PlistData pattern(std::size_t size) {
  PlistData data(size);
  // The cast keeps the low eight bits: index 37 gives 262, stored as 6.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return data;
}

}  // namespace

TEST(HXCloudFileHasher, StandardDigestVectors) {
  auto& hasher = HXCloudFileHasher::shared();
  struct Case { const char* input; const char* md5; const char* sha1; } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (auto c : cases) {
    EXPECT_EQ(hasher.md5Hash(bytes(c.input)), c.md5) << c.input;
    EXPECT_EQ(hasher.sha1Hash(bytes(c.input)), c.sha1) << c.input;
  }
  // Empty content has no block: the content hash is SHA-256 of zero bytes.
  EXPECT_EQ(hasher.dropboxHash({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HXCloudFileHasher, ContentHashBlockBoundary) {
  // Blocks are 4 MiB, 4 * 1024 * 1024 = 4194304 bytes. The two sizes lie on either side of the
  // edge: one byte more must open a second block, whose digest joins the first in the final hash.
  auto& hasher = HXCloudFileHasher::shared();
  // Reference values computed independently (Python hashlib) over the same pattern.
  struct Case { std::size_t size; const char* hash; } cases[] = {
      {4194304, "ed1a0dd53370ba832a2e98484b981bae55f9ad17cd0d1f88662e287d860f4855"},  // one block
      {4194305, "d1d5c408dbdffb54d748df3f298a6059360b80669517ced004b55b64a8c23706"},  // two, the second 1 byte
  };
  TempHome home;
  for (auto c : cases) {
    auto data = pattern(c.size);
    EXPECT_EQ(hasher.dropboxHash(data), c.hash) << c.size;
    auto file = home.scratch() / "content.bin";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is hashed. Opening it also truncates what an earlier case left there.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    auto fromFile = hasher.dropboxHashOfFile(file);
    ASSERT_TRUE(fromFile.ok());
    EXPECT_EQ(*fromFile, c.hash) << c.size;
    EXPECT_EQ(*hasher.hashFile(file, HXCloudService::box), hasher.sha1Hash(data));
    EXPECT_EQ(*hasher.hashFile(file, HXCloudService::googleDrive), hasher.md5Hash(data));
  }
}

TEST(HXCloudFileHasher, ServiceFormsAndUnreadableFiles) {
  auto& hasher = HXCloudFileHasher::shared();
  auto data = bytes("abc");
  // Lengths count hex digits, two per byte: 32 for MD5, 40 for SHA-1, 64 for SHA-256. WebDAV must
  // still return a value, an empty string, not nullopt.
  struct Case { HXCloudService service; std::size_t length; } cases[] = {
      {HXCloudService::googleDrive, 32}, {HXCloudService::evernote, 32}, {HXCloudService::dropbox, 64},
      {HXCloudService::oneDrive, 40},    {HXCloudService::oneNote, 40},  {HXCloudService::box, 40},
      {HXCloudService::webDAV, 0}};
  for (auto c : cases) {
    auto hash = hasher.hash(data, c.service);
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(hash->size(), c.length) << rawValue(c.service);
  }
  // A file that cannot be opened must come back as a POSIX error, not as the valid-looking digest
  // of empty content.
  auto missing = hasher.md5HashOfFile("/nonexistent/skanvo/file.pdf");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().domain, kSKPosixErrorDomain);
}
