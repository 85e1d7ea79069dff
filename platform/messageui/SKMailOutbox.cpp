/*
 * Delivers a message by writing it as a file into the outbox folder. deliver() fills in a missing
 * sender and date, builds the text, has prepare() make or check the folder, and then writes under
 * a new name. canSendMail() runs the same prepare(), so asking whether mail can be sent may
 * already create the folder.
 */
#include "platform/messageui/SKMailOutbox.h"

#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/security/SKConfig.h"

namespace {

NSError outboxError(const std::string& why) {
  return NSError(kSKMailErrorDomain, SKMailErrorOutboxUnavailable, "The mail outbox cannot be used: " + why);
}

std::string utcStamp(NSDate date) {
  // Rounds down, not towards zero, so half a second before 1970 becomes -1 and not 0.
  time_t seconds = static_cast<time_t>(std::floor(date.timeIntervalSince1970));
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &utc);
  return buffer;
}

}  // namespace

std::filesystem::path SKMailOutbox::outboxDirectory() { return AppHome::libraryDirectory() / "Outbox"; }

Result<std::filesystem::path> SKMailOutbox::prepare() {
  auto dir = outboxDirectory();
  bool isDirectory = false;
  if (NSFileManager::fileExistsAtPath(dir, &isDirectory)) {
    if (!isDirectory) return outboxError(dir.string() + " is not a folder");
  } else {
    if (auto made = NSFileManager::createDirectoryAtPath(dir, true); !made) return outboxError(made.error().message);
    ::chmod(dir.c_str(), 0700);
  }
  // Making a file in a folder takes both write and search permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return outboxError(dir.string() + ": " + std::strerror(errno));
  return dir;
}

bool SKMailOutbox::canSendMail() { return prepare().ok(); }

std::string SKMailOutbox::defaultSender() {
  if (auto configured = SKConfig::stringForKey("mail.from"); configured && !configured->empty()) return *configured;
  std::string user = "skanvo";
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name && *entry->pw_name) user = entry->pw_name;
  char host[256] = {};
  // The last byte is held back and stays zero, since gethostname() need not terminate a name it
  // cuts short.
  if (::gethostname(host, sizeof host - 1) != 0 || !*host) std::strcpy(host, "localhost");
  return user + "@" + host;
}

Result<std::filesystem::path> SKMailOutbox::deliver(SKMailMessage message) {
  if (message.from.empty()) message.from = defaultSender();
  // Zero stands for "unset", so a message dated exactly at the start of 1970 also gets the current
  // time.
  if (message.date.timeIntervalSince1970 == 0) message.date = NSDate::now();
  // The text comes before the folder, so a message that cannot be written out leaves no new folder
  // behind.
  auto text = message.rfc5322Text();
  if (!text) return text.error();
  auto dir = prepare();
  if (!dir) return dir.error();
  // The UUID keeps apart messages of the same second.
  auto file = *dir / (utcStamp(message.date) + "-" + NSUUID::UUIDString() + ".eml");
  if (auto written = NSFileManager::writeDataAtomically(file, *text); !written) {
    return outboxError(written.error().message);
  }
  SK_LOG_INFO("mail placed in the outbox as {}", file.filename().string());
  return file;
}
