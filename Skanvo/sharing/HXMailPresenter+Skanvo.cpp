/*
 * Supplies the shared mail presenter with the app's attachment types and fills in the attachment
 * and body of an outgoing mail. install() hands mimeTypeForExtension over as a callback, whereas
 * the configure functions change just the presenter passed to them. The variant that reads the
 * extension derives a type text and forwards to the other.
 */
#include "Skanvo/sharing/HXMailPresenter+Skanvo.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/security/SKConfig.h"

namespace HXMailPresenter_Skanvo {

std::string mimeTypeForExtension(const std::string& extension) {
  std::string ext = extension;
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "skv") return "application/skanvo";
  if (ext == "jpg") return "image/jpeg";
  if (ext == "zip") return "application/zip";
  return "application/pdf";
}

void install() {
  static std::once_flag once;
  std::call_once(once, [] { HXMailPresenter::sharedPresenter()->setMimeTypeForExtensionImplementation(mimeTypeForExtension); });
}

std::string downloadLink() {
  return "https://" + SKConfig::stringForKey("skanvo.web_host", "www.halvorix.com") + "/link?app=scanner";
}

void configureForAttachmentOfType(HXMailPresenter& presenter, const std::string& path, const std::string&) {
  presenter.setAttachments({URL::fileURLWithPath(path)});
  std::string body;
  if (NSUserDefaults::standardUserDefaults()->boolForKey("ShowEmailSignature")) {
    const std::string format = NSBundle::mainBundle()->localizedStringForKey("Created with Skanvo.\n%@", "Created with Skanvo.\n%@", "");
    body = format;
    // Replaces the first %@ alone; a translation without it goes out unchanged, with no link.
    if (auto at = body.find("%@"); at != std::string::npos) body.replace(at, 2, downloadLink());
  }
  presenter.setBody(body);
}

void configureForAttachmentWithTypeFromExtension(HXMailPresenter& presenter, const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // extension() keeps its dot: "scan.pdf" gives ".pdf", then "pdf", then "PDF".
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  configureForAttachmentOfType(presenter, path, ext);
}

}  // namespace HXMailPresenter_Skanvo
