// platform/net/SKXMLReader.h — the one XML reader of the HTTP client (expat), for WebDAV replies.
//
// Event-driven, as the platform's XML parser: the delegate hears each start tag, end tag and run
// of character data in document order. expat's own namespace processing is off (names arrive as
// written, "D:href"); the reader resolves each prefix itself from the xmlns declarations in scope,
// so a caller can tell the DAV: element "href" from another namespace's whatever prefix a server
// picks. A document with a DOCTYPE is refused (no entity can be declared, so none can expand),
// and no external resource is ever read.
//
// Re-entrant: each call has its own parser; nothing is shared between threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Error.h"

inline constexpr const char* kSKXMLReaderErrorDomain = "NSXMLParserErrorDomain";

// An element's name as written and as resolved.
struct SKXMLName {
  std::string qualified;     // as written: "D:href"
  std::string prefix;        // "D"; empty when none
  std::string local;         // "href"
  std::string namespaceURI;  // from the declarations in scope; empty when the prefix has none
};

class SKXMLReaderDelegate {
 public:
  virtual ~SKXMLReaderDelegate() = default;
  virtual void didStartElement(const SKXMLName& name) { (void)name; }
  virtual void didEndElement(const SKXMLName& name) { (void)name; }
  // Character data, possibly in several pieces for one text node.
  virtual void foundCharacters(std::string_view text) { (void)text; }
};

// Reads the document `bytes` (`length` bytes), telling `delegate` as it goes. Fails with an error
// of kSKXMLReaderErrorDomain (expat's error code, its text and the line) when the document is not
// well-formed or has a DOCTYPE; the delegate may by then have heard part of it.
Result<void> SKXMLRead(const void* bytes, std::size_t length, SKXMLReaderDelegate& delegate);
