/*
 * Feeds a document to expat and turns its callbacks into delegate calls, resolving namespace
 * prefixes on the way. SKXMLRead puts a ReadState on its stack and hands expat a pointer to it,
 * and the static callbacks cast it back. Start tags push names and declarations, end tags pop
 * them, so the stacks mirror the elements open at that moment. A failure inside a callback reaches
 * the caller through XML_Parse's return value.
 */
#include "platform/net/SKXMLReader.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// Lives for one SKXMLRead call. declaredBy and open grow and shrink together, one entry per open
// element; the sum of declaredBy is the size of declarations.
struct ReadState {
  XML_Parser parser = nullptr;
  SKXMLReaderDelegate* delegate = nullptr;
  // The declarations in scope (prefix, namespace), innermost last, and how many each open
  // element made: most make none, so nothing is allocated for them.
  std::vector<std::pair<std::string, std::string>> declarations;
  std::vector<std::size_t> declaredBy;
  std::vector<SKXMLName> open;
  bool refusedDoctype = false;

  std::string namespaceFor(const std::string& prefix) const {
    // Searched from the innermost end so that a redeclared prefix hides the outer one. An inner
    // xmlns="" matches with an empty namespace and so cancels an outer default.
    for (auto d = declarations.rbegin(); d != declarations.rend(); ++d)
      if (d->first == prefix) return d->second;
    return {};
  }
};

void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ReadState*>(user);
  std::size_t declared = 0;
  // expat passes names and values alternately, ended by a null. Declarations are collected before
  // the element's name is resolved, because an element's own xmlns attributes apply to itself.
  for (const XML_Char** a = attributes; a && a[0]; a += 2) {
    if (std::strncmp(a[0], "xmlns", 5) != 0) continue;
    if (a[0][5] == '\0') state->declarations.emplace_back("", a[1]);
    else if (a[0][5] == ':') state->declarations.emplace_back(a[0] + 6, a[1]);
    else continue;
    ++declared;
  }
  state->declaredBy.push_back(declared);
  SKXMLName element;
  element.qualified = name;
  auto colon = element.qualified.find(':');
  if (colon == std::string::npos) {
    element.local = element.qualified;
  } else {
    element.prefix = element.qualified.substr(0, colon);
    element.local = element.qualified.substr(colon + 1);
  }
  element.namespaceURI = state->namespaceFor(element.prefix);
  state->open.push_back(std::move(element));
  state->delegate->didStartElement(state->open.back());
}

void onEnd(void* user, const XML_Char*) {
  auto* state = static_cast<ReadState*>(user);
  if (state->open.empty()) return;
  state->delegate->didEndElement(state->open.back());
  state->open.pop_back();
  // Drops what this element declared, after the delegate has heard the end tag. With 3
  // declarations in scope and 2 made here, 1 stays for the parent.
  state->declarations.resize(state->declarations.size() - state->declaredBy.back());
  state->declaredBy.pop_back();
}

void onText(void* user, const XML_Char* text, int length) {
  auto* state = static_cast<ReadState*>(user);
  state->delegate->foundCharacters(std::string_view(text, static_cast<std::size_t>(length)));
}

void onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* state = static_cast<ReadState*>(user);
  state->refusedDoctype = true;
  // XML_FALSE makes the stop final: XML_Parse then returns an error, and refusedDoctype tells it
  // apart from bad syntax.
  XML_StopParser(state->parser, XML_FALSE);
}

}  // namespace

Result<void> SKXMLRead(const void* bytes, std::size_t length, SKXMLReaderDelegate& delegate) {
  ParserPtr parser(XML_ParserCreate(nullptr));
  if (!parser) return NSError(kSKXMLReaderErrorDomain, 1, "The XML reader could not be started.");
  ReadState state;
  state.parser = parser.get();
  state.delegate = &delegate;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  const char* data = static_cast<const char*>(bytes);
  // expat takes an int length: feed large documents in pieces.
  constexpr std::size_t kPiece = 1 << 20;
  std::size_t offset = 0;
  // Runs once even for zero bytes, so expat sees the end of input and reports an empty document as
  // an error. A document of 2.5 MiB goes in three pieces, with `last` set on the third.
  do {
    std::size_t piece = std::min(kPiece, length - offset);
    bool last = offset + piece == length;
    if (XML_Parse(parser.get(), data + offset, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      if (state.refusedDoctype)
        return NSError(kSKXMLReaderErrorDomain, 1, "The document declares a DOCTYPE, which is not accepted.");
      XML_Error code = XML_GetErrorCode(parser.get());
      return NSError(kSKXMLReaderErrorDomain, static_cast<long>(code),
                     std::string("The document is not well-formed XML: ") + XML_ErrorString(code) + " (line " +
                         std::to_string(XML_GetCurrentLineNumber(parser.get())) + ").");
    }
    offset += piece;
  } while (offset < length);
  return {};
}
