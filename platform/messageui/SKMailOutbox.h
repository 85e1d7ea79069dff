// platform/messageui/SKMailOutbox.h — where sent mail goes on this machine: one ".eml" file per
// message in the outbox folder of the app home, ready for a mail program or a sending agent
// (e.g. `sendmail -t < file`).
//
// Folder: AppHome::libraryDirectory()/"Outbox" (<app home>/Library/Outbox), mode 0700, since
// the messages carry the user's documents. File name: "<UTC yyyyMMdd-HHmmss>-<UUID>.eml",
// written atomically, so a reader never sees half a message.
#pragma once

#include <filesystem>

#include "platform/base/Error.h"
#include "platform/messageui/SKMailMessage.h"

class SKMailOutbox {
 public:
  // The outbox folder (not created here).
  static std::filesystem::path outboxDirectory();

  // Creates the outbox folder when missing and checks that it can be written. Fails with
  // SKMailErrorOutboxUnavailable, naming the reason.
  static Result<std::filesystem::path> prepare();

  // True when prepare() succeeds: this is what "the device can send mail" means here.
  static bool canSendMail();

  // The sender used when a message has none: the configuration value "mail.from", else the
  // login name at the host name.
  static std::string defaultSender();

  // Writes `message` (its sender filled from defaultSender() when empty, its date set to now
  // when unset) into the outbox. Returns the file's path. Fails with the message's own errors
  // (SKMailMessage::rfc5322Text) or SKMailErrorOutboxUnavailable; nothing is left behind then.
  static Result<std::filesystem::path> deliver(SKMailMessage message);
};
