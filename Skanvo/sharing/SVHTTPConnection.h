// Skanvo/sharing/SVHTTPConnection.h — what the Wi-Fi download server answers: the page that lists
// every document ("/"), each document's PDF ("/NAME.pdf") and archive ("/NAME.skv"). Every other
// path gets the not-found answer; the server itself refuses methods other than GET and HEAD.
//
// One object answers every connection: the answers depend on the documents folder only.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Skanvo/sharing/SVHTTPDownloads.h"
#include "platform/net/SKHTTPServer.h"

class SVHTTPConnection {
 public:
  struct ListedDocument {
    std::string name;     // the package folder's name without ".skanvo"
    std::string urlName;  // `name` percent-encoded for a URL path
  };

  // A download asked for by its path: the document's name (percent-decoded) and the extension.
  struct DownloadPath {
    std::string name;
    std::string extension;
  };

  // Answers for the packages in `documentsFolder`; exports go under `exportsFolder` (owned).
  SVHTTPConnection(std::filesystem::path documentsFolder, std::filesystem::path exportsFolder);

  // The answer to `method` for the raw request path `uri` (not decoded, query left off). Runs on
  // the server's worker threads; waits for the main queue when a document is opened.
  SKHTTPServer::Response httpResponseForMethodURI(const std::string& method, const std::string& uri,
                                                  const std::function<bool()>& cancelled);

  // The answers that need no document opened: the page and every not-found answer; nullopt for
  // a download, which httpResponseForMethodURI makes. Never blocks for long (the page is kept
  // while nothing it shows changed); runs on the server's event loops.
  std::optional<SKHTTPServer::Response> quickResponseForURI(const std::string& uri);

  // The packages listed on the page: entries of the documents folder whose extension is exactly
  // "skanvo", in the order the file system lists them.
  std::vector<ListedDocument> listedDocuments() const;
  // The page: the template "wifi_sharing.html" of the main bundle rendered with the page context
  // (names HTML-escaped by the renderer); empty when the template is missing or unreadable.
  std::string renderPage() const;

  // The name and extension of a download path "/NAME.EXT": one path segment after the leading
  // "/", split at its last "."; nullopt when there is none, when the segment's escapes are
  // malformed, or when the decoded name is empty, ".", "..", or holds "/", NUL or another
  // control character.
  static std::optional<DownloadPath> downloadPath(const std::string& uri);

  SVHTTPDownloads& downloads() { return downloads_; }

 private:
  std::string renderPageFrom(const std::filesystem::path& templatePath) const;

  // What the last page was rendered from: the folder's and the template's times, the
  // template's inode, the device's name.
  struct PageKey {
    std::int64_t folderSeconds, folderNanoseconds, templateSeconds, templateNanoseconds, templateInode;
    std::string deviceName;
    bool operator==(const PageKey&) const = default;
  };

  std::filesystem::path documentsFolder_;
  SVHTTPDownloads downloads_;
  mutable std::mutex pageMutex_;  // guards pageKey_ and page_
  mutable std::optional<PageKey> pageKey_;
  mutable std::string page_;
};
