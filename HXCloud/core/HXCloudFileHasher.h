// HXCloud/core/HXCloudFileHasher.h — content fingerprints in the form each service reports for
// what it stores, so that an unchanged document is not sent twice.
//
// | service                    | fingerprint                      | text length |
// | Google Drive, Evernote     | MD5 (RFC 1321)                   | 32          |
// | Dropbox                    | Dropbox content hash (below)     | 64          |
// | OneDrive, OneNote, Box     | SHA-1 (FIPS 180-4)               | 40          |
// | WebDAV                     | "" (the empty string)            | 0           |
//
// All fingerprints are lower-case hexadecimal text, two digits per digest byte. The Dropbox
// content hash is SHA-256 over the concatenated SHA-256 digests of the content's 4 MiB
// (4,194,304-byte) blocks, the last block holding the rest; empty content has no block, so its hash
// is SHA-256 of zero bytes. Services compare fingerprints without regard to letter case.
//
// Digests come from OpenSSL's EVP interface. The file forms read the file in blocks through one
// buffer (MD5/SHA-1: 256 KiB; the content hash feeds each 4 MiB block to its SHA-256 in such
// pieces), so memory stays flat whatever the file size. Stateless: safe from any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "HXCloud/core/HXCloudService.h"
#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

class HXCloudFileHasher {
 public:
  // The size of one block of the Dropbox content hash.
  static constexpr std::size_t kDropboxBlockSize = 4 * 1024 * 1024;

  // The one shared hasher.
  static HXCloudFileHasher& shared();

  // The service's fingerprint of the bytes (always a value; "" for WebDAV).
  std::optional<std::string> hash(const PlistData& fileData, HXCloudService cloudService) const;
  std::string md5Hash(const PlistData& fileData) const;
  std::string sha1Hash(const PlistData& fileData) const;
  std::optional<std::string> dropboxHash(const PlistData& fileData) const;
  std::array<std::uint8_t, 32> sha256(const PlistData& data) const;

  // The same fingerprints of the file at `path`, read in blocks. Fails with the POSIX error of
  // the open or read (domain NSPOSIXErrorDomain).
  Result<std::string> hashFile(const std::filesystem::path& path, HXCloudService cloudService) const;
  Result<std::string> md5HashOfFile(const std::filesystem::path& path) const;
  Result<std::string> sha1HashOfFile(const std::filesystem::path& path) const;
  Result<std::string> sha256HashOfFile(const std::filesystem::path& path) const;
  Result<std::string> dropboxHashOfFile(const std::filesystem::path& path) const;
};
