/*
 * Builds the attribute dictionaries that describe remote folders and uploads, and turns the
 * outcome of a transfer into changes of those dictionaries followed by a delegate call. Each
 * report method takes the transfer's HXTransferRecord and writes the status or progress before it
 * calls the delegate, so the delegate already finds the new values there. Uploads and downloads
 * mark the destination, deletions the source. A record whose dictionary is null is still reported.
 */
#include "Skanvo/sharing/HXSession.h"

// A value for which asString() gives nothing counts as absent too.
std::string HXAttributeText(const PlistDictionary& attributes, const char* key) {
  auto found = attributes.find(key);
  return found != attributes.end() && found->second.asString() ? *found->second.asString() : std::string();
}

namespace {

// The expected length is read from the source, because a destination built for an upload starts
// without a size. Progress 0.5 with a source size of 2000 gives the pair 0.5 and 2000; a null
// source gives a null length.
PlistValue progressInfo(float progress, const HXAttributesPtr& source) {
  PlistValue size = source ? (*source)[kHXFileSizeKey] : PlistValue();
  return PlistDictionary{{kHXFileProgressValueKey, progress}, {kHXFileProgressExpectedContentLengthKey, size}};
}

void setStatus(const HXAttributesPtr& attributes, const char* status) {
  if (attributes) (*attributes)[kHXFileStatusKey] = status;
}

}  // namespace

HXAttributesPtr HXSession::baseAttributesWithURL(const std::string& url) const {
  auto attributes = HXMakeAttributes({{kHXResourceURLKey, url}, {kHXFileTypeKey, kHXFileTypeDirectory}});
  // The lookup is copied in, so a later setKeychainLookup leaves dictionaries built earlier as
  // they were.
  if (keychainLookup_) (*attributes)[kHXFileKeyChainLookupKey] = *keychainLookup_;
  return attributes;
}

HXAttributesPtr HXSession::uploadAttributesWithFilenameBaseAttributes(const std::string& fileName,
                                                                      const PlistDictionary& folder) const {
  // No resource URL is set here; it arrives with uploadDidFinish if the caller passes one. A
  // folder without a resource URL gives an empty base URL.
  auto attributes = HXMakeAttributes({{kHXFileNameKey, fileName},
                                      {kHXFileTypeKey, kHXFileTypeFile},
                                      {kHXFileBaseURLKey, HXAttributeText(folder, kHXResourceURLKey)},
                                      {kHXFileStatusKey, kHXFileStatusUploading},
                                      {kHXFileProgressInfoKey, PlistDictionary{{kHXFileProgressValueKey, 0.0f}}}});
  if (keychainLookup_) (*attributes)[kHXFileKeyChainLookupKey] = *keychainLookup_;
  return attributes;
}

void HXSession::uploadDidFinishWithUserInfoNewResourceURLNewDateNewSize(const HXTransferRecord& record,
                                                                        const std::optional<std::string>& newResourceURL,
                                                                        const std::optional<PlistValue>& newDate,
                                                                        const std::optional<PlistValue>& newSize) {
  if (record.destination) {
    auto& destination = *record.destination;
    // Each value overwrites the old one only when supplied, and a null date or size counts as not
    // supplied, so what the destination already held survives. The status becomes Ready in either
    // case.
    if (newResourceURL) destination[kHXResourceURLKey] = *newResourceURL;
    if (newDate && !newDate->isNull()) destination[kHXFileDateKey] = *newDate;
    if (newSize && !newSize->isNull()) destination[kHXFileSizeKey] = *newSize;
    destination[kHXFileStatusKey] = kHXFileStatusReady;
  }
  // lock() holds a strong reference for the length of the call, so the delegate cannot be
  // destroyed halfway through it.
  if (auto delegate = record.delegate.lock())
    delegate->sessionUploadedFileWithAttributesToFileWithAttributes(*this, record.source, record.destination);
}

void HXSession::updateUploadProgressWithUserInfo(float progress, const HXTransferRecord& record) {
  // The whole progress entry is replaced, which keeps value and expected length from the same
  // report.
  if (record.destination) (*record.destination)[kHXFileProgressInfoKey] = progressInfo(progress, record.source);
  if (auto delegate = record.delegate.lock())
    delegate->sessionUpdatedUploadProgressForFileWithAttributes(*this, record.destination);
}

void HXSession::uploadWithUserInfoFailedWithError(const HXTransferRecord& record, const std::optional<NSError>& error) {
  setStatus(record.destination, kHXFileStatusVoid);
  if (auto delegate = record.delegate.lock())
    delegate->sessionUploadFileWithAttributesToFileWithAttributesFailedWithError(*this, record.source,
                                                                                  record.destination, error);
}

void HXSession::downloadDidFinishWithUserInfo(const HXTransferRecord& record) {
  // A finished download ends as Stale, not as the Ready of a finished upload, so code testing for
  // completion must tell the two apart.
  setStatus(record.destination, kHXFileStatusStale);
  if (auto delegate = record.delegate.lock())
    delegate->sessionDownloadedFileWithAttributesToFileWithAttributes(*this, record.source, record.destination);
}

void HXSession::updateDownloadProgressWithUserInfo(float progress, const HXTransferRecord& record) {
  if (record.destination) (*record.destination)[kHXFileProgressInfoKey] = progressInfo(progress, record.source);
  if (auto delegate = record.delegate.lock())
    delegate->sessionUpdatedDownloadProgressForFileWithAttributes(*this, record.destination);
}

void HXSession::downloadWithUserInfoFailedWithError(const HXTransferRecord& record,
                                                    const std::optional<NSError>& error) {
  setStatus(record.destination, kHXFileStatusVoid);
  if (auto delegate = record.delegate.lock())
    delegate->sessionDownloadFileWithAttributesToFileWithAttributesFailedWithError(*this, record.source,
                                                                                    record.destination, error);
}

void HXSession::deletedFileWithUserInfo(const HXTransferRecord& record) {
  // The source is the item being deleted, as a deletion's record carries no destination.
  setStatus(record.source, kHXFileStatusStale);
  if (auto delegate = record.delegate.lock()) delegate->sessionDeletedFileWithAttributes(*this, record.source);
}

void HXSession::deleteFileWithUserInfoDidFailWithError(const HXTransferRecord& record,
                                                       const std::optional<NSError>& error) {
  // Back to Ready, unlike a failed transfer, which leaves its destination Void.
  setStatus(record.source, kHXFileStatusReady);
  if (auto delegate = record.delegate.lock())
    delegate->sessionDeleteFileWithAttributesFailedWithError(*this, record.source, error);
}
