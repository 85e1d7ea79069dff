#include "HXScanner/PDFCreator.h"

#include <hpdf.h>
// The qpdf headers ask which of their smart-pointer transitions the code follows: the newest.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "HXScanner/HXScannerBundleInfo.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

namespace {

struct HaruDeleter {
  void operator()(HPDF_Doc pdf) const { HPDF_Free(pdf); }
};
using HaruDocPtr = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, HaruDeleter>;

// libharu reports every failure through its return values as well; those are what we act on.
void ignoreHaruError(HPDF_STATUS, HPDF_STATUS, void*) {}

NSError haruError(long status, const std::string& message) { return NSError(kHXHaruErrorDomain, status, message); }

// A fresh owner password for each file: 16 random bytes as 32 hex digits (libharu's limit is 32).
std::optional<std::string> randomOwnerPassword() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  static const char* kHex = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return text;
}

// Whether `utf8` can be a PDF password: well-formed UTF-8 (revision 6 hashes the typed text's
// UTF-8 bytes) without control characters, which nobody could type back.
bool isTypablePassword(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= utf8.size()) return false;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static const char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// Writes `plain` again as `protectedFile`, encrypted with AES-256 (the PDF 2.0 security handler,
// revision 6): `user` opens it, `owner` is the owner password; every permission granted.
Result<void> encryptWithAES256(const std::string& plain, const std::string& protectedFile, const std::string& user,
                               const std::string& owner) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(plain.c_str());
    QPDFWriter writer(pdf, protectedFile.c_str());
    writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full,
                                     true);
    writer.write();
  } catch (const std::exception& e) {
    return haruError(0, std::string("The PDF file could not be protected: ") + e.what());
  }
  return {};
}

int rotationForOrientation(long orientation) {
  switch (orientation) {
    case 1: return 180;
    case 2: return 270;
    case 3: return 90;
    default: return 0;
  }
}

// A temporary file beside `target` that libharu writes before it is renamed into place.
std::optional<std::string> temporaryPathBeside(const fs::path& target) {
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string pattern = (target.parent_path() / name).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) return std::nullopt;
  close(fd);
  return std::string(buffer.data());
}

// Flushes the file or folder at `path` to disk; false when it cannot be opened or flushed.
bool flushFile(const fs::path& path, int flags = 0) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return flushed;
}

// Adds one page; returns whether it was written. Any libharu failure is logged and the
// document's error state cleared so the following pages still go in.
bool addPage(HPDF_Doc pdf, const HXPDFPageDictionary& page, size_t index, double dpi, bool openHere) {
  auto pathIt = page.find("path");
  const std::string* path = pathIt == page.end() ? nullptr : pathIt->second.asString();
  if (!path) {
    SK_LOG_ERROR("PDF page {} has no image path; left out", index);
    return false;
  }
  HPDF_Image image = HPDF_LoadJpegImageFromFile(pdf, path->c_str());
  if (!image) {
    SK_LOG_ERROR("PDF page {}: the JPEG image could not be loaded (status {}); left out", index,
                 static_cast<long>(HPDF_GetError(pdf)));
    HPDF_ResetError(pdf);
    return false;
  }
  const double iw = HPDF_Image_GetWidth(image), ih = HPDF_Image_GetHeight(image);
  auto widthIt = page.find("width");
  const float inches = widthIt == page.end() ? 0.0f : static_cast<float>(widthIt->second.asReal().value_or(0));
  // The image's shorter side spans the paper's width.
  const double scale = dpi / (std::min(iw, ih) / inches);
  const HPDF_REAL pageWidth = static_cast<HPDF_REAL>(iw * scale);
  const HPDF_REAL pageHeight = static_cast<HPDF_REAL>(ih * scale);
  if (!(pageWidth > 0 && pageHeight > 0) || !std::isfinite(pageWidth) || !std::isfinite(pageHeight)) {
    SK_LOG_ERROR("PDF page {} has no size (image {}x{}, width {} inches); left out", index, iw, ih, inches);
    return false;
  }

  HPDF_Page pdfPage = HPDF_AddPage(pdf);
  if (!pdfPage) {
    SK_LOG_ERROR("PDF page {}: libharu gave no page (status {})", index, static_cast<long>(HPDF_GetError(pdf)));
    HPDF_ResetError(pdf);
    return false;
  }
  HPDF_STATUS status = HPDF_Page_SetWidth(pdfPage, pageWidth);
  if (status == HPDF_OK) status = HPDF_Page_SetHeight(pdfPage, pageHeight);
  if (status == HPDF_OK && openHere) {
    HPDF_Destination destination = HPDF_Page_CreateDestination(pdfPage);
    if (destination) {
      status = HPDF_Destination_SetXYZ(destination, 0, HPDF_Page_GetHeight(pdfPage), 1);
      if (status == HPDF_OK) status = HPDF_SetOpenAction(pdf, destination);
    } else {
      status = HPDF_GetError(pdf);
    }
  }
  if (status == HPDF_OK) status = HPDF_Page_DrawImage(pdfPage, image, 0, 0, pageWidth, pageHeight);
  if (status == HPDF_OK) {
    auto orientationIt = page.find("orientation");
    const long orientation = orientationIt == page.end() ? 0 : orientationIt->second.asInteger().value_or(0);
    status = HPDF_Page_SetRotate(pdfPage, static_cast<HPDF_UINT16>(rotationForOrientation(orientation)));
  }
  if (status != HPDF_OK) {
    SK_LOG_ERROR("PDF page {}: libharu returned non-OK status:  {}", index, static_cast<long>(status));
    HPDF_ResetError(pdf);
  }
  return true;
}

}  // namespace

PDFCreator& PDFCreator::sharedPDFCreator() {
  static PDFCreator* shared = new PDFCreator();  // lives for the whole run
  return *shared;
}

std::vector<HXPDFPageDictionary> PDFCreator::pageDictionariesFromScannerArray(
    const std::vector<HXScannerPageResult>& results) const {
  std::vector<HXPDFPageDictionary> pages;
  pages.reserve(results.size());
  for (const HXScannerPageResult& result : results) {
    HXPDFPageDictionary page;
    auto value = [&](const char* key) -> const PlistValue& {
      auto it = result.find(key);
      return it == result.end() ? PlistValue::null() : it->second;
    };
    if (const URL* url = value(HXDocumentScannerControllerEnhancedImage).asURL()) page["path"] = url->path();
    if (auto orientation = value(HXDocumentScannerControllerEnhancedOrientation).asInteger()) {
      page["orientation"] = static_cast<long long>(*orientation);
    }
    if (auto size = HXPageResultSizeValue(value(HXDocumentScannerControllerEnhancedDimensions))) {
      page["width"] = size->width;
      page["height"] = size->height;
    }
    if (const std::string* units = value(HXDocumentScannerControllerEnhancedUnits).asString()) page["units"] = *units;
    pages.push_back(std::move(page));
  }
  return pages;
}

Result<std::string> PDFCreator::writeHaruPDFDocumentBesideFilenameAndPagesPasswordTags(
    const std::string& filename, const std::vector<HXPDFPageDictionary>& pages,
    const std::optional<std::string>& password, const std::optional<std::string>& tags) const {
  HaruDocPtr pdf(HPDF_New(ignoreHaruError, nullptr));
  if (!pdf) return haruError(0, "The PDF document could not be created");
  HPDF_Doc doc = pdf.get();

  std::string producer = HXScannerMainBundleInfoString("CFBundleDisplayName");
  producer += "-";
  producer += HXScannerMainBundleInfoString("CFBundleShortVersionString");
  producer += " (build ";
  producer += HXScannerMainBundleInfoString("CFBundleVersion");
  producer += ")";
  if (HPDF_STATUS s = HPDF_SetInfoAttr(doc, HPDF_INFO_PRODUCER, producer.c_str()); s != HPDF_OK) {
    SK_LOG_WARN("HPDF_SetInfoAttr returned non-OK status:  {}", static_cast<long>(s));
    HPDF_ResetError(doc);
  }
  if (HPDF_STATUS s = HPDF_SetCompressionMode(doc, HPDF_COMP_ALL); s != HPDF_OK) {
    SK_LOG_WARN("HPDF_SetCompressionMode returned non-OK status:  {}", static_cast<long>(s));
    HPDF_ResetError(doc);
  }
  // A protected file is never written unprotected: any failure with the password ends the write.
  // libharu knows only RC4, whose MD5-based keys make guessing fast; libharu writes the pages
  // and libqpdf protects the file with AES-256.
  std::optional<std::string> owner;
  if (password && !password->empty()) {
    if (!isTypablePassword(*password)) {
      return haruError(0, "The PDF password must be text without control characters");
    }
    owner = randomOwnerPassword();
    if (!owner) return haruError(0, "No random owner password could be made for the PDF file");
  }
  if (tags && !tags->empty()) {
    if (HPDF_STATUS s = HPDF_SetInfoAttr(doc, HPDF_INFO_KEYWORDS, tags->c_str()); s != HPDF_OK) {
      SK_LOG_WARN("HPDF_SetInfoAttr for keywords/tags returned non-OK status:  {}", static_cast<long>(s));
      HPDF_ResetError(doc);
    }
  }

  for (size_t i = 0; i < pages.size(); ++i) addPage(doc, pages[i], i, dpi_, i == 0);

  const fs::path target(filename);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      SK_LOG_WARN("Create directory for PDF file failed");
      return NSError(kSKPosixErrorDomain, ec.value(), "The folder for the PDF file could not be created: " + ec.message());
    }
  }

  // Written beside the target, so that the file under its name is only ever a whole one.
  std::optional<std::string> temporary = temporaryPathBeside(target.has_parent_path() ? target : folder / target);
  if (!temporary) return haruError(0, "The PDF file could not be created in its folder");
  // The unprotected pages of a protected file go only to the private temporary folder.
  std::optional<std::string> plain = temporary;
  if (owner) {
    fs::create_directories(AppHome::temporaryDirectory(), ec);
    plain = temporaryPathBeside(AppHome::temporaryDirectory() / target.filename());
    if (!plain) {
      fs::remove(*temporary, ec);
      return haruError(0, "The PDF file could not be created in the temporary folder");
    }
  }
  HPDF_STATUS s = HPDF_SaveToFile(doc, plain->c_str());
  if (s != HPDF_OK) {
    SK_LOG_WARN("HPDF_SaveToFile returned non-OK status:  {}", static_cast<long>(s));
    fs::remove(*temporary, ec);
    if (owner) fs::remove(*plain, ec);
    return haruError(static_cast<long>(s), "The PDF file could not be saved");
  }
  if (owner) {
    auto encrypted = encryptWithAES256(*plain, *temporary, *password, *owner);
    fs::remove(*plain, ec);
    if (!encrypted) {
      fs::remove(*temporary, ec);
      return encrypted.error();
    }
  }
  // Flushed before any rename: otherwise a power loss can leave the new name on an empty file.
  if (!flushFile(*temporary)) {
    fs::remove(*temporary, ec);
    return haruError(0, "The PDF file could not be written to disk");
  }
  return *temporary;
}

Result<void> PDFCreator::movePDFIntoPlace(const std::string& written, const std::string& filename) const {
  const fs::path target(filename);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::rename(written, target, ec);
  if (ec) {
    fs::remove(written, ec);
    return haruError(0, "The PDF file could not be moved into place");
  }
  if (!flushFile(folder, O_DIRECTORY)) SK_LOG_WARN("the folder of the PDF file could not be flushed");
  return {};
}

Result<void> PDFCreator::createHaruPDFDocumentWithFilenameAndPagesPasswordTags(
    const std::string& filename, const std::vector<HXPDFPageDictionary>& pages,
    const std::optional<std::string>& password, const std::optional<std::string>& tags) const {
  auto written = writeHaruPDFDocumentBesideFilenameAndPagesPasswordTags(filename, pages, password, tags);
  if (!written) return written.error();
  return movePDFIntoPlace(*written, filename);
}
