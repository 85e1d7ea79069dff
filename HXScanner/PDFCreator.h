// HXScanner/PDFCreator.h — writes a PDF file with one page per JPEG image, through libharu.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "HXScanner/HXScannerPageResult.h"
#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

// One page to write: "path" (string, a JPEG file), "width" (number, the paper's shorter side in
// inches), "height" (number, not used by the writer), "orientation" (integer image orientation
// code: 1 turns the page 180°, 2 by 270°, 3 by 90°, others not at all), "units" ("inches").
using HXPDFPageDictionary = PlistDictionary;

inline constexpr const char* kHXHaruErrorDomain = "com.halvorix.haru";

class PDFCreator {
 public:
  // The one writer of the process (made on first use, thread-safe): 72 dpi, 8.5 × 11 inches.
  static PDFCreator& sharedPDFCreator();

  double dpi() const { return dpi_; }  // points per inch of the PDF page
  double pwi() const { return pwi_; }  // default page width in inches (kept, not used)
  double phi() const { return phi_; }  // default page height in inches (kept, not used)

  // The page dictionaries of scanner page results, in the same order: the enhanced image's path,
  // its orientation, the width and height of its dimensions and its units. Values a result lacks
  // are left out of its dictionary.
  std::vector<HXPDFPageDictionary> pageDictionariesFromScannerArray(const std::vector<HXScannerPageResult>& results) const;

  // Writes `filename` (its folder made when missing) with one page per dictionary, in order:
  // each JPEG embedded as it is, the page sized so that the image's shorter side spans "width"
  // inches at dpi() and turned by "orientation"; the view opens on the first dictionary's page.
  // The producer is "<name>-<version> (build <build>)", the keywords `tags` when not empty;
  // everything compressed. A non-empty `password` (UTF-8) becomes the user password, with a random
  // owner password per file, and the file is encrypted with AES-256 (the PDF 2.0 security
  // handler, revision 6; the unprotected pages are written only to the private temporary
  // folder on the way). A page whose dictionary has no "path", whose JPEG cannot be loaded or
  // which has no size is left out with a logged error. The file appears complete or not at all,
  // flushed to disk. Fails with domain "com.halvorix.haru" when libharu cannot make the
  // document, the password is not UTF-8 text without control characters, the file cannot be
  // protected (no file is written in these cases) or the file cannot be saved, and with the file
  // system's error when the folder cannot be made.
  Result<void> createHaruPDFDocumentWithFilenameAndPagesPasswordTags(const std::string& filename,
                                                                     const std::vector<HXPDFPageDictionary>& pages,
                                                                     const std::optional<std::string>& password,
                                                                     const std::optional<std::string>& tags) const;
  // The first half of createHaruPDFDocumentWithFilenameAndPagesPasswordTags, for a caller that
  // decides later whether the file takes its place: the same file written whole and flushed
  // under a hidden temporary name beside `filename`, whose path it returns; nothing under
  // `filename` itself changes. Fails as that function does.
  Result<std::string> writeHaruPDFDocumentBesideFilenameAndPagesPasswordTags(
      const std::string& filename, const std::vector<HXPDFPageDictionary>& pages,
      const std::optional<std::string>& password, const std::optional<std::string>& tags) const;
  // The second half: renames `written` (a path the first half returned) to `filename` and
  // flushes the folder. Fails with domain "com.halvorix.haru", removing `written`, when the
  // rename fails.
  Result<void> movePDFIntoPlace(const std::string& written, const std::string& filename) const;

 private:
  PDFCreator() = default;
  double dpi_ = 72;
  double pwi_ = 8.5;
  double phi_ = 11;
};
