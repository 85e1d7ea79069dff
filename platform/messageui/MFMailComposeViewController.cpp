/*
 * Collects a message piece by piece and ends in one of three ways: sent, failed or cancelled. Both
 * send() and cancel() go through finish(), which marks the composer as finished and informs the
 * delegate, so the delegate hears of one outcome per composer.
 */
#include "platform/messageui/MFMailComposeViewController.h"

#include "platform/messageui/SKMailOutbox.h"

MFMailComposeViewController::MFMailComposeViewController() {
  setModalPresentationStyle(UIModalPresentationPageSheet);
}

bool MFMailComposeViewController::canSendMail() { return SKMailOutbox::canSendMail(); }

void MFMailComposeViewController::setMessageBodyIsHTML(std::string body, bool isHTML) {
  message_.body = std::move(body);
  message_.bodyIsHTML = isHTML;
}

void MFMailComposeViewController::addAttachmentDataMimeTypeFileName(PlistData data, std::string mimeType,
                                                                    std::string fileName) {
  message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
}

Result<std::filesystem::path> MFMailComposeViewController::send() {
  if (finished_) return NSError(kSKMailErrorDomain, SKMailErrorOutboxUnavailable, "This message is already finished.");
  auto file = SKMailOutbox::deliver(message_);
  // A failed delivery finishes the composer too, so another try needs a new one.
  if (file) finish(MFMailComposeResultSent, std::nullopt);
  else finish(MFMailComposeResultFailed, file.error());
  return file;
}

void MFMailComposeViewController::cancel() {
  if (finished_) return;
  finish(MFMailComposeResultCancelled, std::nullopt);
}

void MFMailComposeViewController::finish(MFMailComposeResult result, const std::optional<NSError>& error) {
  // Set before the delegate is called, so that a send() or cancel() from inside the callback finds
  // the composer finished.
  finished_ = true;
  if (auto delegate = delegate_.lock()) delegate->mailComposeControllerDidFinishWithResultError(*this, result, error);
}
