/*
 * Tests a proposed document name against one rule after another and stops at the first refusal.
 * New file names are generated from the settings, have their stem put through the same rules, and
 * only then are made unique within the folder.
 */
#include "Skanvo/core/SVDocumentName.h"

#include "HXCommon/NSFileManager+HXBase.h"
#include "Skanvo/core/HXFileHelpers.h"
#include "Skanvo/core/SVTerminalText.h"
#include "platform/foundation/AppHome.h"

Result<void> SVCheckDocumentName(const std::string& name) {
  auto refuse = [&](const std::string& why) -> Result<void> {
    return NSError(kSVDocumentNameErrorDomain, SVDocumentNameRefusedError,
                   "The name \"" + SVTerminalText(name) + "\" cannot be used: " + why + ".");
  };
  if (name.empty()) return refuse("it is empty");
  if (!SVIsValidUTF8(name)) return refuse("it is not UTF-8 text");
  // Stepping by the decoded length tests a multi-byte character once, as a whole. The walk relies
  // on the UTF-8 check before it.
  for (std::size_t at = 0; at < name.size();) {
    const auto character = SVDecodeUTF8At(name, at);
    if (SVIsControlCharacter(character.code)) return refuse("it holds a control character");
    at += character.length;
  }
  if (name.front() == '.') return refuse("it starts with a dot, which would hide the document");
  for (const char* infix : {AppHome::kCreatingInfix, AppHome::kCopyingInfix}) {
    if (name.find(infix) != std::string::npos)
      return refuse(std::string("it holds \"") + infix + "\", which Skanvo keeps for its unfinished work");
  }
  return {};
}

Result<std::string> SVNewDocumentFileNameInFolder(const std::string& folderPath) {
  constexpr const char* kExtension = "skanvo";
  const std::string fileName = NSFileManager_HXBase::generateFileNameWithExtension(kExtension);
  // The rules apply to the name without its extension: "Note.skanvo" has 11 characters, less 7 for
  // ".skanvo", so "Note" is checked.
  if (auto named = SVCheckDocumentName(fileName.substr(0, fileName.size() - std::string(".skanvo").size())); !named) {
    return NSError(kSVDocumentNameErrorDomain, SVDocumentNameRefusedError,
                   named.error().message + " Change the file name format in the settings.");
  }
  return HXUniqueFileName(fileName, folderPath);
}
