// Skanvo/core/SVFileRepresentation.h — the light list entry of one document: what its list cell
// shows, cached as a keyed archive ("FileRep"/<package file name>) and a preview JPEG
// ("Preview"/<previewName>) in the list caches, so the list need not open every package.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Skanvo/browser/SVDocumentItemCell.h"
#include "Skanvo/core/SVDocument.h"
#include "platform/base/Error.h"
#include "platform/base/NSDate.h"
#include "platform/base/URL.h"
#include "platform/foundation/NSKeyedArchiver.h"

// The cache folders of the list (made and emptied by the document browser).
inline constexpr const char* kSVFileRepresentationArchiveFolderName = "FileRep";
inline constexpr const char* kSVFileRepresentationPreviewFolderName = "Preview";

// The list cache folder `name` ("FileRep", "Preview", "LegacyFileRep", "LegacyPreview"): in
// Library/Caches of the app home, shared by every run. Not a run's temporary folder: that one is
// removed once its run has ended, and every start would rebuild each entry from its package.
std::filesystem::path SVListCacheFolder(const std::string& name);
inline constexpr const char* kSVFileRepresentationErrorDomain = "com.halvorix.Skanvo.SVFileRepresentation";
enum : long {
  SVFileRepresentationNoURLError = 1,  // the entry has no package to name its archive after
};

class SVFileRepresentation;
using SVFileRepresentationPtr = std::shared_ptr<SVFileRepresentation>;

// Use on the main queue; make with std::make_shared (a refresh keeps the entry alive until its
// package has been read). Keyed-archivable under the class name "SVFileRepresentation" with the
// keys "filename", "url", "tags", "previewName", "date", "pageCnt", "password" and "isShared";
// `selected` is not archived.
class SVFileRepresentation : public NSCoding, public std::enable_shared_from_this<SVFileRepresentation> {
 public:
  // initWithFileName:url: — not selected, no password, tags "", 1 page, not shared.
  SVFileRepresentation(std::string fileName, std::optional<URL> url);
  // initWithOpenedDocument: — the name is the document's file name without its extension.
  explicit SVFileRepresentation(const SVDocument& document);

  const std::string& fileName() const { return fileName_; }
  void setFileName(std::string name) { fileName_ = std::move(name); }
  // The package: the documents directory plus the stored URL's last path component (so an
  // archive written by an earlier installation still finds its package); nullopt when no URL is
  // stored or its last component cannot name a file there.
  std::optional<URL> url() const;
  void setUrl(std::optional<URL> url) { url_ = std::move(url); }
  // The tags joined with single spaces; nullopt when there are none to show.
  const std::optional<std::string>& tags() const { return tags_; }
  void setTags(std::optional<std::string> tags) { tags_ = std::move(tags); }
  const std::optional<std::string>& previewName() const { return previewName_; }
  void setPreviewName(std::optional<std::string> name) { previewName_ = std::move(name); }
  const std::optional<NSDate>& modificationDate() const { return modificationDate_; }
  void setModificationDate(std::optional<NSDate> date) { modificationDate_ = date; }
  long pageCnt() const { return pageCnt_; }
  void setPageCnt(long count) { pageCnt_ = count; }
  bool passwordProtected() const { return passwordProtected_; }
  void setPasswordProtected(bool value) { passwordProtected_ = value; }
  bool isShared() const { return isShared_; }
  void setIsShared(bool value) { isShared_ = value; }
  // Why the package could not be opened when the entry last read it (a folder in the store that
  // is no openable package); nullopt while it opens. Never archived: a mended package is read
  // again by the next list.
  const std::optional<std::string>& damage() const { return damage_; }
  bool selected() const { return selected_; }
  void setSelected(bool value) { selected_ = value; }
  // "Preview"/<previewName> of the list caches; nullopt without a previewName or when the
  // name cannot name a file there.
  std::optional<URL> previewURL() const;

  // YES when `other` has an equal fileName (whatever its URL or class).
  bool isEqual(const SVFileRepresentation& other) const { return fileName_ == other.fileName_; }
  bool operator==(const SVFileRepresentation& other) const { return isEqual(other); }

  // Writes the keyed archive atomically to "FileRep"/<last path component of url>. Fails with
  // SVFileRepresentationNoURLError without a URL, or with the write error.
  Result<void> archive() const;

  // Fills `cell`: from the cached preview when its file exists (preview, shared flag, cloud
  // flag); otherwise opens the package on the main queue, caches its first preview, takes the
  // page count, password flag, tags and shared flag from it, archives the entry, fills the cell
  // (also with the count, the lock and the date) and closes the package. A package that cannot
  // be opened marks the entry damaged (see damage()) with a page count of 0, also in the cell;
  // one without pages takes its count of 0 and is closed again. The cell is filled only while it
  // still shows this entry (see SVDocumentItemCell::representedObject). With the cloud icon
  // hidden, a shared entry sets the upload status image to 0.
  virtual void configureCellShouldShowCloudIcon(const SVDocumentItemCellPtr& cell, bool showCloudIcon);

  // ---- keyed archiving ----
  std::string className() const override { return "SVFileRepresentation"; }
  void encodeWithCoder(PlistDictionary& coder) const override;
  // An entry from archived fields; nullptr when "filename" is missing. Not selected.
  static SVFileRepresentationPtr initWithCoder(const PlistDictionary& coder);

 protected:
  // Reads the fields shared with subclasses.
  void decodeFields(const PlistDictionary& coder);
  // Marks the cell as showing this entry.
  void claimCell(SVDocumentItemCell& cell);
  // True while the cell still shows this entry.
  bool showsThisEntry(const SVDocumentItemCell& cell) const;
  static void finishCell(SVDocumentItemCell& cell, bool isShared, bool showCloudIcon);

 private:
  void refreshFromPackage(const SVDocumentItemCellPtr& cell, bool showCloudIcon);

  std::string fileName_;
  std::optional<URL> url_;
  std::optional<std::string> tags_ = std::string();
  std::optional<std::string> previewName_;
  std::optional<NSDate> modificationDate_;
  long pageCnt_ = 1;
  bool passwordProtected_ = false;
  bool isShared_ = false;
  bool selected_ = false;
  std::optional<std::string> damage_;
};
