// platform/messageui/MFMailComposeViewController.h — the mail composer. There is no mail
// account on this machine: "sending" places the finished message, as an RFC 5322 file, in the
// app's outbox (SKMailOutbox.h), from where a mail program or sending agent takes it.
//
// The user's choices are driven by tests and the command line with send() and cancel(); each
// ends the composer's work and tells the delegate, as the composer's own buttons would.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/messageui/SKMailMessage.h"
#include "platform/uikit/UINavigationController.h"

class MFMailComposeViewController;
using MFMailComposeViewControllerPtr = std::shared_ptr<MFMailComposeViewController>;

enum MFMailComposeResult : int {
  MFMailComposeResultCancelled = 0,
  MFMailComposeResultSaved = 1,
  MFMailComposeResultSent = 2,
  MFMailComposeResultFailed = 3,
};

// Told when the composer is done. Optional.
class MFMailComposeViewControllerDelegate {
 public:
  virtual ~MFMailComposeViewControllerDelegate() = default;
  // `error` is set only with MFMailComposeResultFailed.
  virtual void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& controller,
                                                             MFMailComposeResult result,
                                                             const std::optional<NSError>& error) {
    (void)controller, (void)result, (void)error;
  }
};

// A navigation controller, as on the platform, so its bar can be tinted.
class MFMailComposeViewController : public UINavigationController {
 public:
  MFMailComposeViewController();

  // Whether mail can be sent: the outbox folder can be made and written.
  static bool canSendMail();

  std::weak_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_; }
  void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> d) { delegate_ = std::move(d); }

  void setSubject(std::string subject) { message_.subject = std::move(subject); }
  void setToRecipients(std::vector<std::string> recipients) { message_.toRecipients = std::move(recipients); }
  void setCcRecipients(std::vector<std::string> recipients) { message_.ccRecipients = std::move(recipients); }
  void setMessageBodyIsHTML(std::string body, bool isHTML);
  // Adds an attachment; it goes out base64-encoded with its type and file name.
  void addAttachmentDataMimeTypeFileName(PlistData data, std::string mimeType, std::string fileName);

  // The message as the user would send it now.
  const SKMailMessage& message() const { return message_; }

  // The Send button: writes the message into the outbox and tells the delegate Sent, or Failed
  // with the error (a message without recipients, a bad address, an unusable outbox). Returns
  // the outbox file or the error. A composer that has already finished refuses with an error
  // and tells nobody.
  Result<std::filesystem::path> send();
  // The Cancel button (delete draft): tells the delegate Cancelled; nothing is written.
  void cancel();
  bool isFinished() const { return finished_; }

 private:
  void finish(MFMailComposeResult result, const std::optional<NSError>& error);

  SKMailMessage message_;
  std::weak_ptr<MFMailComposeViewControllerDelegate> delegate_;
  bool finished_ = false;
};
