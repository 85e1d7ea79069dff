/*
 * Turns command arguments into package URLs, against tiny packages made in a temporary home. Each
 * test creates the home before it asks for the documents folder, then runs a table of names and
 * paths through SVResolveDocumentArgument: the first expects URLs, the second an error's domain,
 * code and wording.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Skanvo/commands/SVDocumentArgument.h"
#include "Skanvo/core/CloudManager.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

// An index with no pages is enough for a package to resolve here. The temporary stream closes with
// its statement, so the index is written before the path is returned.
fs::path makePackage(const fs::path& folder, const std::string& name) {
  fs::path package = folder / (name + ".skanvo");
  fs::create_directories(package);
  std::ofstream(package / "index.json") << "{\"pages\":[]}";
  return package;
}

TEST(DocumentArgument, NamesAndPathsResolveToPackages) {
  TempHome home;
  fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  fs::path receipt = makePackage(documents, "Receipt März");
  makePackage(documents, "Tax");
  // These are two folders only on a file system that tells case apart; the last case below needs
  // both.
  makePackage(documents, "TAX");
  fs::path outside = makePackage(home.scratch(), "Elsewhere");

  struct Case {
    std::string argument;
    fs::path expected;
  } cases[] = {
      {"Receipt März", receipt},
      {"receipt MÄRZ", receipt},          // case ignored when no exact match
      {"Receipt März.skanvo", receipt},   // the package's file name
      {receipt.string(), receipt},
      {outside.string(), outside},        // a package anywhere, by path
      {"Tax", documents / "Tax.skanvo"},  // exact beats caseless
  };
  for (const auto& c : cases) {
    auto url = SVResolveDocumentArgument(c.argument);
    ASSERT_TRUE(url) << c.argument << ": " << url.error().message;
    EXPECT_EQ(fs::canonical(url->path()), fs::canonical(c.expected)) << c.argument;
    EXPECT_TRUE(url->hasDirectoryPath()) << c.argument;
  }
}

TEST(DocumentArgument, ClearErrorsForNoMatchAmbiguityAndNonDocuments) {
  TempHome home;
  fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  makePackage(documents, "Tax");
  makePackage(documents, "TAX");
  fs::create_directories(home.scratch() / "folder");
  std::ofstream(home.scratch() / "plain.skanvo") << "not a folder";
  // By path such a plain file is found and refused as not a document; by name it is passed over,
  // which gives the no-match code.
  std::ofstream(documents / "Loose.skanvo") << "a file, not a package";

  struct Case {
    std::string argument;
    long code;
    // A part of the message. For "tax" it also fixes the order of the candidates: TAX before Tax,
    // as 'A' (65) sorts before 'a' (97).
    std::string mentions;
  } cases[] = {
      {"Missing", SVDocumentArgumentNoMatchError, "skanvo list"},
      {"", SVDocumentArgumentNoMatchError, "empty"},
      {"tax", SVDocumentArgumentAmbiguousError, "\"TAX\", \"Tax\""},
      {(home.scratch() / "nothing.skanvo").string(), SVDocumentArgumentNoMatchError, "no document at"},
      {(home.scratch() / "folder").string(), SVDocumentArgumentNotADocumentError, "not a Skanvo document"},
      {(home.scratch() / "plain.skanvo").string(), SVDocumentArgumentNotADocumentError, "not a Skanvo document"},
      {"Loose", SVDocumentArgumentNoMatchError, "no document named"},  // a file is never a package
  };
  for (const auto& c : cases) {
    auto url = SVResolveDocumentArgument(c.argument);
    ASSERT_FALSE(url) << c.argument;
    EXPECT_EQ(url.error().domain, kSVDocumentArgumentErrorDomain);
    EXPECT_EQ(url.error().code, c.code) << c.argument << ": " << url.error().message;
    EXPECT_NE(url.error().message.find(c.mentions), std::string::npos) << url.error().message;
  }
  // One argument without a match fails the whole list, although Tax resolves exactly.
  auto several = SVResolveDocumentArguments({"Tax", "Missing"});
  ASSERT_FALSE(several);
  EXPECT_NE(several.error().message.find("Missing"), std::string::npos);
}

}  // namespace
