// HXCommon/HXMailPresenter.h — the one shared object through which the app sends e-mail: the
// caller fills the message properties and asks for the composer (or its fallback); the
// settings and feedback flows ask for a support e-mail with device and version facts.
//
// The message properties are cleared as soon as a message has been handed to a composer or
// the attempt has failed (attachment unreadable, no mail possible), so nothing of one mail goes
// out with the next; each caller sets everything its message needs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"
#include "platform/messageui/MFMailComposeViewController.h"

class HXMailPresenter;
using HXMailPresenterPtr = std::shared_ptr<HXMailPresenter>;

// The framework's version (nothing in the system reads them).
extern const double HXCommonVersionNumber;
extern const char* const HXCommonVersionString;

class HXMailPresenter : public MFMailComposeViewControllerDelegate,
                        public std::enable_shared_from_this<HXMailPresenter> {
 public:
  // The shared presenter, made once on first use (safe from any thread).
  static HXMailPresenterPtr sharedPresenter();

  // --- Message properties.
  const std::vector<URL>& attachments() const { return attachments_; }
  std::vector<URL>& mutableAttachments() { return attachments_; }
  void setAttachments(std::vector<URL> files) { attachments_ = std::move(files); }
  const std::optional<std::string>& body() const { return body_; }
  void setBody(std::optional<std::string> body) { body_ = std::move(body); }
  const std::optional<std::string>& subject() const { return subject_; }
  void setSubject(std::optional<std::string> subject) { subject_ = std::move(subject); }
  const std::vector<std::string>& ccRecipients() const { return ccRecipients_; }
  std::vector<std::string>& mutableCcRecipients() { return ccRecipients_; }
  void setCcRecipients(std::vector<std::string> r) { ccRecipients_ = std::move(r); }
  const std::vector<std::string>& toRecipients() const { return toRecipients_; }
  void setToRecipients(std::vector<std::string> r) { toRecipients_ = std::move(r); }

  // The MIME type of an attachment with the path extension `ext`: "application/pdf" for every
  // extension, unless the app has installed its own answer (setMimeTypeForExtensionImplementation).
  std::string mimeTypeForExtension(const std::string& ext) const;
  // Installs the app's own MIME type lookup in place of the framework's (empty: back to it).
  // Every attachment the presenter adds asks through mimeTypeForExtension.
  void setMimeTypeForExtensionImplementation(std::function<std::string(const std::string& ext)> lookup);

  // A composer for the current properties: each attachment's file read whole (a read failure
  // fills `error` and gives nullptr), named by the URL's last path component, typed by
  // mimeTypeForExtension; an attachment without a name or a type also gives nullptr (without
  // an error). Subject, Cc, To and the plain-text body are set when present. The presenter is
  // the composer's delegate. Does not clear the properties.
  MFMailComposeViewControllerPtr createMailControllerFromCurrentPropertiesWithError(std::optional<NSError>* error);

  // Shows the composer for the current properties, presented animated on `controller`. When
  // an attachment cannot be added, the "Email Error" alert ("Unable to attach file to email."
  // two spaces, the error's description and two spaces when there is one, "Please try
  // again."). When mail cannot be sent: opens "mailto:" through the application when it can
  // be opened, else showEmailNotConfiguredAlert. The properties are cleared in every case.
  void showFromViewController(const UIViewControllerPtr& controller);

  // The "Email Not Configured in Apple Settings" alert, naming the support address.
  void showEmailNotConfiguredAlert();

  // A support e-mail to the support address, subject "<display name> Support Request", and a
  // body with the device block, one "key: value" line per entry of `info` and the prompt
  // "Please describe the issue below:"; presented animated on `controller`. When mail cannot
  // be sent, only showEmailNotConfiguredAlert. Does not touch the message properties.
  void presentSupportEmailFromViewControllerWithMessageInfo(const UIViewControllerPtr& controller,
                                                            const std::optional<PlistDictionary>& info);

  // The body presentSupportEmailFromViewControllerWithMessageInfo writes for `controller`.
  static std::string supportEmailBody(const UIViewController& controller, const std::optional<PlistDictionary>& info);

  // The support address: the configuration value "support.email" (SKConfig), else
  // "support@halvorix.com".
  static std::string supportAddress();

  // The composer is done: dismissed animated; when the dismissal is done and there was an
  // error, the "Email Error" alert with its description.
  void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& controller,
                                                     MFMailComposeResult result,
                                                     const std::optional<NSError>& error) override;

  HXMailPresenter() = default;

 private:
  MFMailComposeViewControllerPtr makeComposer();
  void clearMessageProperties();

  std::vector<URL> attachments_;
  std::optional<std::string> body_;
  std::optional<std::string> subject_;
  std::vector<std::string> ccRecipients_;
  std::vector<std::string> toRecipients_;
  std::function<std::string(const std::string&)> mimeTypeLookup_;
};
