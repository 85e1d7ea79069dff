/*
 * Lists the browser's documents, one line each, as tab-separated text or as JSON. The arguments
 * are parsed first; then the browser is driven like the screen: header tile, sort, search, and
 * each tile shown once so that its description is loaded. Only after that are the entries read and
 * printed, in the order and selection the browser now holds. Hints about an empty list go to
 * standard error, so standard output carries nothing but documents.
 */
#include "Skanvo/commands/ListCommand.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <optional>

#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/locale/NSDateFormatter.h"
#include "platform/locale/NSLocale.h"
#include "Skanvo/core/SVTerminalText.h"

namespace {

// An absent sort option or search text leaves the browser's own order or full list untouched.
struct ListArguments {
  std::optional<long> sortOption;
  std::optional<std::string> search;
  bool json = false;
};

// Returns the usage status itself, so the parser can report and leave in one statement.
int usageError(const std::string& message) {
  std::fprintf(stderr, "skanvo list: %s\n", message.c_str());
  return 2;
}

// The sort words and the browser's sort options they stand for.
std::optional<long> sortOptionForWord(const std::string& word) {
  // The numbers are passed to the browser as they are, so they must stay in step with its sort
  // options; they do not follow the order of the words in the usage message.
  if (word == "newest") return 0;
  if (word == "name") return 1;
  if (word == "oldest") return 2;
  if (word == "name-reverse") return 3;
  return std::nullopt;
}

// These words are output that scripts may read. Status 0, also used for an entry without a URL,
// falls to "none".
const char* uploadWord(int status) {
  switch (status) {
    case 1: return "uploaded";
    case 2: return "pending";
    case 3: return "connection-error";
    case 4: return "account-error";
    case 5: return "error";
    default: return "none";
  }
}

std::string isoDate(const std::optional<NSDate>& date) {
  if (!date) return std::string();
  std::time_t seconds = static_cast<std::time_t>(date->timeIntervalSince1970);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

int SVListCommandMain(const std::vector<std::string>& args) {
  ListArguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      parsed.json = true;
    } else if (arg == "--sort") {
      if (i + 1 >= args.size()) return usageError("--sort needs one of newest, oldest, name, name-reverse");
      parsed.sortOption = sortOptionForWord(args[++i]);
      // `i` was advanced when the word was read, so args[i] is the rejected word, not `--sort`.
      if (!parsed.sortOption) return usageError("unknown sort order '" + args[i] + "' (newest, oldest, name, name-reverse)");
    } else if (arg == "--search") {
      if (i + 1 >= args.size()) return usageError("--search needs the text to look for");
      // The next argument is taken as it stands, even if it begins with dashes.
      parsed.search = args[++i];
    } else {
      return usageError("unknown argument '" + arg + "'");
    }
  }

  // Listing sends nothing: the upload states shown are the stored ones.
  SVBrowserSession session(false);
  const auto& browser = session.browser();
  if (!browser) {
    std::fprintf(stderr, "skanvo list: the document list could not be shown\n");
    return 1;
  }
  UICollectionView* collection = browser->collectionView();
  // The header tile as the screen shows it: the sort control and the search button live there.
  (void)browser->collectionViewCellForItemAtIndexPath(*collection, NSIndexPath::indexPathForItemInSection(0, 0));
  // Must follow the building of the header tile above, as headerView() is dereferenced here.
  if (parsed.sortOption) browser->headerViewDidSelectSortOption(*browser->headerView(), static_cast<int>(*parsed.sortOption));
  if (parsed.search) {
    // As the user would: the search button, then the text typed into the search bar.
    browser->headerViewDidTapSearch(*browser->headerView());
    // Lets the search open before the search bar is dereferenced and given its text.
    SVBrowserSession::settle(30);
    browser->searchBarTextDidChange(*browser->searchBar(), *parsed.search);
  }
  // Every tile is shown once, as when the user scrolls through the list: a tile whose document
  // has no cached description reads it from the package.
  for (size_t row = 0; row < browser->fileList().size(); ++row) {
    (void)browser->collectionViewCellForItemAtIndexPath(*collection, NSIndexPath::indexPathForItemInSection(static_cast<long>(row), 1));
  }
  // Lets work started by showing the tiles finish before the entries are read below.
  SVBrowserSession::settle();

  if (browser->isShowingHelp()) {
    std::fprintf(stderr, "skanvo list: no documents yet (`skanvo scan FILE` makes one, `skanvo import FILE` brings one in)\n");
  } else if (parsed.search && browser->fileList().empty()) {
    // On standard error, so that a script reading the list (or its JSON) reads nothing.
    std::fprintf(stderr, "skanvo list: no documents match \"%s\"\n", SVTerminalText(*parsed.search).c_str());
  }

  // This localized date is for the text output only; JSON uses isoDate.
  NSDateFormatter formatter;
  formatter.setLocale(NSLocale::currentLocaleIdentifier());
  formatter.setDateStyle(NSDateFormatterStyle::LongStyle);
  formatter.setTimeStyle(NSDateFormatterStyle::NoStyle);
  auto helper = SVDocumentHelper::sharedHelper();
  for (const auto& entry : browser->fileList()) {
    const bool older = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry) != nullptr;
    const auto url = entry->url();
    const int status = url ? helper->uploadStatusForEnabledAccountsForFileName(browser->enabledCloudAccounts(),
                                                                               url->lastPathComponent())
                           : 0;
    const std::string tags = entry->tags().value_or("");
    if (parsed.json) {
      // A damaged package has no known page count, so "pages" is null instead of 0 and an extra
      // "damaged" key holds the reason.
      const auto& damage = entry->damage();
      nlohmann::ordered_json line = {{"name", entry->fileName()},
                             {"path", url ? nlohmann::ordered_json(url->path()) : nlohmann::ordered_json(nullptr)},
                             {"pages", damage ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(entry->pageCnt())},
                             {"modified", isoDate(entry->modificationDate())},
                             {"tags", tags},
                             {"locked", entry->passwordProtected()},
                             {"shared", entry->isShared()},
                             {"upload", uploadWord(status)},
                             {"older", older}};
      if (damage) line["damaged"] = *damage;
      // The -1 keeps each object on one line, so the output is read line by line and is not one
      // JSON array. Bytes that are not UTF-8 are replaced, where the default would throw.
      std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
      continue;
    }
    // A folder that is no openable package has no page count to show, only why it cannot be read.
    const std::string pages = entry->damage() ? "damaged (" + SVTerminalText(*entry->damage()) + ")"
                              : std::to_string(entry->pageCnt()) + (entry->pageCnt() == 1 ? " page" : " pages");
    // The first three fields are present on each line, the date possibly empty, so their columns
    // stay put. The later ones appear only when they apply and carry their own label, as in "tags:
    // tax" or "upload: pending".
    std::string text = SVTerminalText(entry->fileName()) + "\t" + pages + "\t" +
                       (entry->modificationDate() ? formatter.stringFromDate(*entry->modificationDate()) : "");
    if (!tags.empty()) text += "\ttags: " + SVTerminalText(tags);
    if (entry->passwordProtected()) text += "\tlocked";
    if (entry->isShared()) text += "\tshared";
    if (status != 0) text += std::string("\tupload: ") + uploadWord(status);
    if (older) text += "\tolder version (skanvo update)";
    std::printf("%s\n", text.c_str());
  }
  // An empty list or a search without matches is still a success.
  return 0;
}
