// Skanvo/core/tests/ZipFixture.h — writes small zip archives (exported documents, backups) for tests.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/imageio/ImageIO.h"

// Writes a zip archive at `file` holding `entries` (name, bytes).
inline void writeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);  // reads the buffers, so they must live until here
}

// The bytes of the file at `file` (an archive to put inside another: a backup holds documents).
inline std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A small real JPEG (16 × 16, a colour ramp) as the bytes of a package's page image.
inline std::string packageJPEGBytes() {
  auto bitmap = *Bitmap::create(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) bitmap->setPixel(x, y, SKComposeRGBA(uint32_t(x * 16), 90, uint32_t(y * 16), 255));
  auto bytes = *SKEncodeJPEG(*bitmap, 0.8);
  return std::string(bytes.begin(), bytes.end());
}

// An index of `pages` pages with distinct ids ("pages" only), padded with spaces to `size` bytes
// when that is larger: valid JSON of any size, as compressible as the padding.
inline std::string indexOfPages(std::size_t pages, std::size_t size = 0) {
  std::string text = "{\"pages\":[";
  char id[48];
  for (std::size_t i = 0; i < pages; ++i) {
    std::snprintf(id, sizeof id, "6F9619FF-8B86-4011-B42D-%012zX", i);
    text += (i ? ",{\"id\":\"" : "{\"id\":\"") + std::string(id) + "\"}";
  }
  text += "]}";
  if (text.size() < size) text += std::string(size - text.size(), ' ');
  return text;
}
