/*
 * Turns a raw request path into a response in two stages. The quick stage settles the page and the
 * paths that cannot be downloads; its null result means the full stage must run, which opens the
 * package through the downloads object and answers with a file descriptor. Both stages split the
 * path with the same function, so they agree on what a download is. The rendered page is shared
 * between threads, so it and its key are touched only under the mutex.
 */
#include "Skanvo/sharing/SVHTTPConnection.h"

#include <kainjow/mustache.hpp>

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "Skanvo/core/NSString+HXBase.h"
#include "platform/foundation/AppHome.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIDevice.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackageExtension = "skanvo";

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, which the caller tests
// before combining two digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist: "%41" has size 3, so at i = 0 the test 2 >= 3 fails and decoding
    // goes on to "A", while "%4" stops here. One bad escape rejects the whole text.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// `text` for a header's "filename*=UTF-8''": every byte but letters, digits and "-._~" escaped.
std::string headerEncoded(const std::string& text) {
  // Works on the UTF-8 bytes, not on characters: "é" is C3 A9 and becomes "%C3%A9", and a space
  // becomes "%20". The bytes are unsigned because a negative char would be invalid for isalnum and
  // would give a negative index after the shift.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

// The format text with its one "%@" replaced by `value`.
std::string filled(std::string format, const std::string& value) {
  // The search runs once, so a "%@" inside the value itself is left alone. A format without the
  // mark comes back unchanged.
  if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
  return format;
}

}  // namespace

SVHTTPConnection::SVHTTPConnection(fs::path documentsFolder, fs::path exportsFolder)
    : documentsFolder_(std::move(documentsFolder)), downloads_(std::move(exportsFolder)) {}

std::optional<SVHTTPConnection::DownloadPath> SVHTTPConnection::downloadPath(const std::string& uri) {
  if (uri.size() < 2 || uri.front() != '/') return std::nullopt;
  const std::string segment = uri.substr(1);
  if (segment.find('/') != std::string::npos) return std::nullopt;
  // The split comes before decoding, so only a literal dot separates the extension: "/a.b.pdf"
  // gives "a.b" and "pdf", while "/a%2Epdf" has no dot and is refused.
  const size_t dot = segment.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  auto name = percentDecoded(segment.substr(0, dot));
  auto extension = percentDecoded(segment.substr(dot + 1));
  if (!name || !extension || name->empty() || *name == "." || *name == "..") return std::nullopt;
  // Checked on the decoded text, since "%2F" passes the slash test above and only becomes "/"
  // after decoding.
  for (unsigned char c : *name + *extension)
    if (c < 0x20 || c == 0x7f || c == '/') return std::nullopt;
  return DownloadPath{*name, *extension};
}

std::vector<SVHTTPConnection::ListedDocument> SVHTTPConnection::listedDocuments() const {
  std::vector<ListedDocument> listed;
  std::error_code ec;
  // Uses the error-code forms, so a missing folder gives an empty list, and an error midway ends
  // the loop with the entries found so far instead of throwing.
  for (fs::directory_iterator it(documentsFolder_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != std::string(".") + kPackageExtension) continue;
    const std::string name = path.stem().string();
    if (name.empty() || name.front() == '.') continue;  // hidden working copies
    listed.push_back({name, NSString_HXBase::urlencodePath(name)});
  }
  return listed;
}

std::string SVHTTPConnection::renderPage() const {
  auto templatePath = NSBundle::mainBundle()->pathForResource("wifi_sharing", "html");
  if (!templatePath) return {};
  // The page depends on the folder's entries, the template and the device's name only: while
  // none of them changed, the page rendered last is the page.
  struct stat folder{}, file{};
  // The key is taken before rendering on purpose. If a package is added while the page is being
  // made, the stored key holds the older folder time and the next request renders again; a key
  // taken afterwards could pin a page that lacks the new entry. When either stat fails the key
  // stays empty, and an empty key never matches.
  std::optional<PageKey> key;
  if (::stat(documentsFolder_.c_str(), &folder) == 0 && ::stat(templatePath->c_str(), &file) == 0)
    key = PageKey{folder.st_mtim.tv_sec, folder.st_mtim.tv_nsec, file.st_mtim.tv_sec, file.st_mtim.tv_nsec,
                  static_cast<std::int64_t>(file.st_ino), UIDevice::currentDevice().name()};
  {
    // The inner block releases the lock before rendering, so a slow render does not hold up other
    // threads, and the second lock below does not deadlock. Two threads may therefore render at
    // once; the last one to finish is kept.
    std::lock_guard lock(pageMutex_);
    if (key && pageKey_ == key) return page_;
  }
  std::string rendered = renderPageFrom(*templatePath);
  std::lock_guard lock(pageMutex_);
  pageKey_ = key;
  page_ = rendered;
  return rendered;
}

std::string SVHTTPConnection::renderPageFrom(const fs::path& templatePath_) const {
  const auto* templatePath = &templatePath_;
  std::ifstream in(*templatePath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that could not be opened has its fail bit set without end of file, and gives an empty
  // page.
  if (!in && !in.eof()) return {};
  kainjow::mustache::mustache page(text.str());
  if (!page.is_valid()) return {};

  // One entry per document, for the template's "files" section to repeat over.
  kainjow::mustache::data files{kainjow::mustache::data::type::list};
  for (const auto& document : listedDocuments()) {
    kainjow::mustache::data file;
    file.set("name", document.name);
    file.set("urlName", document.urlName);
    files.push_back(file);
  }
  kainjow::mustache::data context;
  context.set("localizedTitle", NSLocalizedString("Skanvo Content", ""));
  context.set("localizedHeading", filled(NSLocalizedString("The following files are hosted live from %@:", ""),
                                         UIDevice::currentDevice().name()));
  context.set("files", files);
  context.set("filename", NSLocalizedString("Filename", ""));
  context.set("downloadFormats", NSLocalizedString("Download Formats", ""));
  return page.render(context);
}

std::optional<SKHTTPServer::Response> SVHTTPConnection::quickResponseForURI(const std::string& uri) {
  // The page needs no download, so the cancel callback is never consulted and a constant one will
  // do.
  if (uri == "/") return httpResponseForMethodURI("GET", uri, [] { return false; });
  auto asked = downloadPath(uri);
  // The comparison is exact, so "/NAME.PDF" is not found. The extensions accepted here must match
  // those handled in httpResponseForMethodURI: one missing here would be refused before it got
  // there.
  if (!asked || (asked->extension != "pdf" && asked->extension != "skv")) return SKHTTPServer::Response::notFound();
  return std::nullopt;
}

SKHTTPServer::Response SVHTTPConnection::httpResponseForMethodURI(const std::string& /*method*/, const std::string& uri,
                                                                  const std::function<bool()>& cancelled) {
  if (uri == "/") {
    SKHTTPServer::Response page;
    page.status = 200;
    page.contentType = "text/html; charset=utf-8";
    page.body = renderPage();
    return page;
  }
  if (uri == "/favicon.ico") return SKHTTPServer::Response::notFound();
  auto asked = downloadPath(uri);
  if (!asked) return SKHTTPServer::Response::notFound();
  SVHTTPDownloads::Format format;
  std::string contentType;
  if (asked->extension == "pdf") {
    format = SVHTTPDownloads::Format::PDF;
    contentType = "application/pdf";
  } else if (asked->extension == "skv") {
    format = SVHTTPDownloads::Format::Archive;
    contentType = "application/octet-stream";
  } else {
    return SKHTTPServer::Response::notFound();
  }
  // The decoded name comes from the request, so it is joined to the folder through a checked call,
  // and a refused join is answered like an unknown document.
  auto package = AppHome::checkedJoin(documentsFolder_, asked->name + "." + kPackageExtension);
  if (!package) return SKHTTPServer::Response::notFound();
  auto download = downloads_.open(*package, format, cancelled);
  if (!download) {
    // A cancelled export says nothing about whether the document exists, so it gets 503; every
    // other failure is answered as not found.
    if (download.error().code == SVHTTPDownloadsCancelledError) return SKHTTPServer::Response::text(503, "Service Unavailable\n");
    return SKHTTPServer::Response::notFound();
  }
  SKHTTPServer::Response file;
  file.status = 200;
  file.contentType = contentType;
  // The body is handed over as an open descriptor with its size, so this code does not load the
  // file into memory.
  file.fileDescriptor = download->fileDescriptor;
  file.fileSize = download->size;
  file.headers.emplace_back("Content-Disposition",
                            "attachment; filename*=UTF-8''" + headerEncoded(download->fileName));
  return file;
}
