/*
 * Computes content fingerprints from memory or from a file, using the same digest classes for
 * both. Digest wraps one OpenSSL context, and ContentHash combines two of them for the block-wise
 * hash. The file forms push pieces from readInBlocks into these classes and turn the result into
 * hex only after the whole file was read. hash() and hashFile() choose the algorithm by service.
 */
#include "HXCloud/core/HXCloudFileHasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "HXCloud/core/HXCloudFile.h"

namespace {

// Lets unique_ptr release the context through OpenSSL's own function, on early returns too.
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// One running digest. OpenSSL's EVP calls fail only on allocation failure or a broken build;
// both are fatal here, as running out of memory is anywhere else.
class Digest {
 public:
  explicit Digest(const EVP_MD* type) : type_(type), context_(EVP_MD_CTX_new()) {
    if (!context_) std::abort();
    reset();
  }
  void reset() {
    // Starting again on the same context lets ContentHash use one context for all its blocks.
    if (EVP_DigestInit_ex(context_.get(), type_, nullptr) != 1) std::abort();
  }
  void update(const void* bytes, std::size_t length) {
    // Empty input is skipped because the data pointer of an empty vector may be null; the digest
    // is then that of zero bytes.
    if (length && EVP_DigestUpdate(context_.get(), bytes, length) != 1) std::abort();
  }
  // The digest so far; the context must be reset before further use.
  std::vector<std::uint8_t> finish() {
    // The buffer has room for the longest digest and is then cut to the length written: 16 bytes
    // for MD5, 20 for SHA-1, 32 for SHA-256.
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context_.get(), out.data(), &length) != 1) std::abort();
    out.resize(length);
    return out;
  }

 private:
  const EVP_MD* type_;
  DigestContext context_;
};

std::string hexDigest(const EVP_MD* type, const std::uint8_t* bytes, std::size_t length) {
  Digest digest(type);
  digest.update(bytes, length);
  return hexEncodedString(digest.finish());
}

// The content hash: one SHA-256 per block, fed in pieces of any size.
class ContentHash {
 public:
  ContentHash() : block_(EVP_sha256()), outer_(EVP_sha256()) {}
  void update(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
      // Takes no more than the current block still needs. With filled_ at 4,194,000 and 1,000
      // bytes coming in, 304 complete the block and the other 696 start the next one.
      std::size_t take = std::min(length, HXCloudFileHasher::kDropboxBlockSize - filled_);
      block_.update(bytes, take);
      filled_ += take;
      bytes += take;
      length -= take;
      // Closing a block the moment it is full keeps filled_ below the block size, so the
      // subtraction above cannot wrap around or give zero.
      if (filled_ == HXCloudFileHasher::kDropboxBlockSize) closeBlock();
    }
  }
  std::string finish() {
    // Closes a shorter last block. Content that ends exactly on a block boundary has filled_ at 0
    // here and gets no extra empty block. The outer digest is not reset afterwards, so finish()
    // may be called once per object.
    if (filled_ > 0) closeBlock();
    return hexEncodedString(outer_.finish());
  }

 private:
  void closeBlock() {
    auto digest = block_.finish();
    // The outer digest takes the 32 raw bytes of the block's digest, not their hex text.
    outer_.update(digest.data(), digest.size());
    block_.reset();
    filled_ = 0;
  }
  Digest block_;
  Digest outer_;
  std::size_t filled_ = 0;  // bytes of the current block so far
};

// unique_ptr needs a pointer, so the descriptor is kept in a heap int; the deleter closes the one
// and frees the other.
struct FileCloser {
  void operator()(int* fd) const {
    ::close(*fd);
    delete fd;
  }
};

// Reads the file in pieces of `kReadSize` and hands each to `consume`.
constexpr std::size_t kReadSize = 256 * 1024;

template <typename Consume>
Result<void> readInBlocks(const std::filesystem::path& path, Consume&& consume) {
  // O_CLOEXEC keeps the descriptor from leaking into a program started by exec meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NSError(kSKPosixErrorDomain, errno, "Cannot open file for hashing: " + std::string(std::strerror(errno)));
  // From here on each way out of the function closes the file.
  std::unique_ptr<int, FileCloser> owner(new int(fd));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<std::uint8_t> buffer(kReadSize);
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so repeating it loses nothing.
      if (errno == EINTR) continue;
      return NSError(kSKPosixErrorDomain, errno, "Cannot read file for hashing: " + std::string(std::strerror(errno)));
    }
    // Zero means end of file. A short read is not an end; the consumer simply gets fewer bytes.
    if (got == 0) return {};
    consume(buffer.data(), static_cast<std::size_t>(got));
  }
}

Result<std::string> hexDigestOfFile(const EVP_MD* type, const std::filesystem::path& path) {
  Digest digest(type);
  auto read = readInBlocks(path, [&](const std::uint8_t* bytes, std::size_t length) { digest.update(bytes, length); });
  // What was digested before a read error is dropped, so a partial file yields no fingerprint.
  if (!read) return read.error();
  return hexEncodedString(digest.finish());
}

}  // namespace

HXCloudFileHasher& HXCloudFileHasher::shared() {
  static HXCloudFileHasher hasher;
  return hasher;
}

std::optional<std::string> HXCloudFileHasher::hash(const PlistData& fileData, HXCloudService cloudService) const {
  switch (cloudService) {
    case HXCloudService::googleDrive:
    case HXCloudService::evernote: return md5Hash(fileData);
    case HXCloudService::dropbox: return dropboxHash(fileData);
    case HXCloudService::oneDrive:
    case HXCloudService::oneNote:
    case HXCloudService::box: return sha1Hash(fileData);
    case HXCloudService::webDAV: return std::string();
  }
  // Reached only by a value that none of the cases names.
  return std::string();
}

std::string HXCloudFileHasher::md5Hash(const PlistData& fileData) const {
  return hexDigest(EVP_md5(), fileData.data(), fileData.size());
}

std::string HXCloudFileHasher::sha1Hash(const PlistData& fileData) const {
  return hexDigest(EVP_sha1(), fileData.data(), fileData.size());
}

std::optional<std::string> HXCloudFileHasher::dropboxHash(const PlistData& fileData) const {
  ContentHash content;
  content.update(fileData.data(), fileData.size());
  return content.finish();
}

std::array<std::uint8_t, 32> HXCloudFileHasher::sha256(const PlistData& data) const {
  Digest digest(EVP_sha256());
  digest.update(data.data(), data.size());
  auto bytes = digest.finish();
  std::array<std::uint8_t, 32> out{};
  // SHA-256 yields exactly 32 bytes, so the copy fills the array and stays within it.
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// The cases must match those of hash(), or the same content would get different fingerprints from
// memory and from a file.
Result<std::string> HXCloudFileHasher::hashFile(const std::filesystem::path& path, HXCloudService cloudService) const {
  switch (cloudService) {
    case HXCloudService::googleDrive:
    case HXCloudService::evernote: return md5HashOfFile(path);
    case HXCloudService::dropbox: return dropboxHashOfFile(path);
    case HXCloudService::oneDrive:
    case HXCloudService::oneNote:
    case HXCloudService::box: return sha1HashOfFile(path);
    case HXCloudService::webDAV: return std::string();
  }
  return std::string();
}

Result<std::string> HXCloudFileHasher::md5HashOfFile(const std::filesystem::path& path) const {
  return hexDigestOfFile(EVP_md5(), path);
}
Result<std::string> HXCloudFileHasher::sha1HashOfFile(const std::filesystem::path& path) const {
  return hexDigestOfFile(EVP_sha1(), path);
}
Result<std::string> HXCloudFileHasher::sha256HashOfFile(const std::filesystem::path& path) const {
  return hexDigestOfFile(EVP_sha256(), path);
}

// A 10 MiB file makes blocks of 4, 4 and 2 MiB; their three digests, 96 bytes in all, are what the
// outer digest covers.
Result<std::string> HXCloudFileHasher::dropboxHashOfFile(const std::filesystem::path& path) const {
  ContentHash content;
  auto read = readInBlocks(path, [&](const std::uint8_t* bytes, std::size_t length) { content.update(bytes, length); });
  if (!read) return read.error();
  return content.finish();
}
