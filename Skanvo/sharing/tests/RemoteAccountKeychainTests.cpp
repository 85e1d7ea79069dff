// Remote accounts as keychain items: pending changes, saving, renaming, deleting, listing.
#include <gtest/gtest.h>

#include "Skanvo/sharing/HXInternetPasswordKeychainItem.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/TempHome.h"

namespace {

// Checks how account items gather changes in memory, write them to the shared keychain only on
// save, and are found again by account name and service type. The keychain is one object for the
// whole process, so the tests that touch it make a KeychainHome before their first save or search.
// Its constructor body runs after the TempHome member is built and its destructor body before that
// member goes, so both reloads happen while the temporary home exists. The accounts mostly come
// from newWebDAVAccount, which leaves the saving to the test.
struct KeychainHome {
  TempHome home;
  KeychainHome() { SKKeychain::sharedKeychain().reload(); }
  ~KeychainHome() { SKKeychain::sharedKeychain().reload(); }
};

// Fills in each field but saves nothing, so the caller decides when, and whether, the account
// reaches the keychain. Two calls with the same name and type give separate objects that clash
// only on save.
HXInternetPasswordKeychainItemPtr newWebDAVAccount(const std::string& name, int type = HXServiceTypeWebDAV) {
  auto item = std::make_shared<HXInternetPasswordKeychainItem>(name, type);
  item->setServer("dav.example.org");
  // The dereference needs a scheme that has a keychain code; "https" has one, "htps", as the table
  // in PlainFunctions shows.
  item->setProtocol(*HXKeychainProtocolForScheme("https"));
  item->setPath("/files");
  item->setPort(8443);
  item->setPassword("s3cret");
  item->setLabel("Office");
  return item;
}

}  // namespace

TEST(RemoteAccountKeychainItem, ChangesShowOnlyAfterSaveAndSurviveAFailedOne) {
  KeychainHome keychain;
  auto item = newWebDAVAccount("joe");
  // Nothing saved yet: every getter answers nothing although the changes are pending.
  EXPECT_FALSE(item->accountName());
  EXPECT_FALSE(item->type());
  EXPECT_FALSE(item->server());
  EXPECT_FALSE(item->password());
  EXPECT_FALSE(item->url());
  ASSERT_TRUE(item->updates());

  ASSERT_TRUE(item->save().ok());
  EXPECT_FALSE(item->updates());
  EXPECT_EQ(item->accountName(), "joe");
  EXPECT_EQ(item->type(), HXServiceTypeWebDAV);
  EXPECT_EQ(item->password(), "s3cret");
  // The URL is built from protocol and server alone: the port 8443 and the path "/files" were set
  // too and do not appear in it.
  EXPECT_EQ(item->url(), "https://dav.example.org");
  EXPECT_EQ(item->port(), 8443);
  EXPECT_EQ(item->preferedDisplayLabel(), "Office");
  EXPECT_EQ(item->preferedIcon(), "webdav");
  // Name, server, path and the number of the service type, in that order; the password must stay
  // out of this text.
  EXPECT_EQ(item->description(), "joe, dav.example.org, /files, 3");
  EXPECT_EQ(item->description().find("s3cret"), std::string::npos);
  // The lookup holds the type as text, "3", while the keychain query in PlainFunctions holds it as
  // the number 3.
  EXPECT_EQ(item->lookup(), (PlistDictionary{{kHXServiceTypeKey, "3"}, {kHXAccountNameKey, "joe"}}));

  // The same name and type again: refused with the exact text, the changes kept for another try.
  auto twin = newWebDAVAccount("joe");
  // A different server leaves name and type as the only things the two accounts share, so the
  // refusal must come from those.
  twin->setServer("other.example.org");
  auto refused = twin->save();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().domain, "com.halvorix.halvorix");
  EXPECT_EQ(refused.error().code, 204);
  EXPECT_EQ(refused.error().message, "Unable to save.  This account already exists.");
  ASSERT_TRUE(twin->updates());
  EXPECT_FALSE(twin->item());
  // Only the name is set again. That the server set before the refused save is stored now shows
  // the pending changes were really kept.
  twin->setAccountName("ann");
  EXPECT_TRUE(twin->save().ok());
  EXPECT_EQ(twin->server(), "other.example.org");
}

TEST(RemoteAccountKeychainItem, SavingWithoutChangesRereadsAndARenameMovesTheItem) {
  KeychainHome keychain;
  auto item = newWebDAVAccount("joe");
  ASSERT_TRUE(item->save().ok());

  // Another copy of the account changes the password behind this object's back.
  auto other = HXInternetPasswordKeychainItem::findItemForAccountOfType("joe", HXServiceTypeWebDAV);
  ASSERT_TRUE(other);
  other->setPassword("changed");
  ASSERT_TRUE(other->save().ok());
  // The item answers from what it last read, so a change made through another object stays unseen
  // until it reads again.
  EXPECT_EQ(item->password(), "s3cret");
  ASSERT_TRUE(item->save().ok());  // nothing pending: only re-reads
  EXPECT_EQ(item->password(), "changed");

  // A rename is an ordinary pending change on a saved item. Afterwards the old name finds nothing
  // and the count is still 1, so the entry moved instead of being doubled.
  item->setAccountName("joseph");
  ASSERT_TRUE(item->save().ok());
  EXPECT_EQ(item->accountName(), "joseph");
  EXPECT_FALSE(HXInternetPasswordKeychainItem::findItemForAccountOfType("joe", HXServiceTypeWebDAV));
  // The lookup is taken after the save and therefore carries "joseph"; one taken earlier would
  // still say "joe".
  auto found = HXInternetPasswordKeychainItem::findItemForLookup(item->lookup());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->password(), "changed");
  EXPECT_EQ(HXInternetPasswordKeychainItem::allItems().size(), 1u);

  // Renaming onto another account's name and type would hide one of them: refused.
  ASSERT_TRUE(newWebDAVAccount("ann")->save().ok());
  item->setAccountName("ann");
  auto clash = item->save();
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().code, 204);
  // The refused rename must leave the stored entry as it was, still under "joseph" and with its
  // password.
  EXPECT_EQ(HXInternetPasswordKeychainItem::findItemForAccountOfType("joseph", HXServiceTypeWebDAV)->password(),
            "changed");
}

TEST(RemoteAccountKeychainItem, ListsByTypeDeletesAndKeepsTheCloudItemsApart) {
  KeychainHome keychain;
  EXPECT_TRUE(HXInternetPasswordKeychainItem::allItems().empty());
  EXPECT_FALSE(HXInternetPasswordKeychainItem::allItemsOfServiceType(HXServiceTypeWebDAV));  // nil, not []

  // A cloud framework item whose own service number happens to be 3 is no remote account.
  SKInternetPasswordItem cloud;
  cloud.key = {"hxcloud-service-3", "someone@example.org", "", 0, ""};
  // With this attribute set, a search by type number alone would take the cloud item for a WebDAV
  // account.
  cloud.attributes["type"] = 3;
  ASSERT_TRUE(SKKeychain::sharedKeychain().addInternetPassword(cloud).ok());

  ASSERT_TRUE(newWebDAVAccount("joe")->save().ok());
  // The variant without certificate check is a type of its own: the list for HXServiceTypeWebDAV
  // leaves "ann" out, while allItems counts both accounts.
  ASSERT_TRUE(newWebDAVAccount("ann", HXServiceTypeWebDAVNoCertificateCheck)->save().ok());
  auto checked = HXInternetPasswordKeychainItem::allItemsOfServiceType(HXServiceTypeWebDAV);
  ASSERT_TRUE(checked);
  ASSERT_EQ(checked->size(), 1u);
  EXPECT_EQ((*checked)[0]->accountName(), "joe");
  EXPECT_EQ(HXInternetPasswordKeychainItem::allItems().size(), 2u);

  auto never = std::make_shared<HXInternetPasswordKeychainItem>("ghost", HXServiceTypeWebDAV);
  // Deleting an item that was never saved is an error, not a silent success.
  EXPECT_FALSE(never->deleteItem().ok());

  auto joe = (*checked)[0];
  ASSERT_TRUE(joe->deleteItem().ok());
  EXPECT_FALSE(joe->item());
  EXPECT_FALSE(HXInternetPasswordKeychainItem::findItemForAccountOfType("joe", HXServiceTypeWebDAV));
  // No account name means no result, even though "ann" and the cloud item are still stored.
  EXPECT_FALSE(HXInternetPasswordKeychainItem::findItemForAccountOfType(std::nullopt, HXServiceTypeWebDAV));
  HXInternetPasswordKeychainItem::deleteAllItems();
  EXPECT_TRUE(HXInternetPasswordKeychainItem::allItems().empty());
  // The cloud item is untouched.
  EXPECT_TRUE(SKKeychain::sharedKeychain().internetPassword(cloud.key).value());
}

TEST(RemoteAccountKeychainItem, PlainFunctions) {
  // An empty protocol marks a scheme without a keychain code. The match is exact, so "HTTPS" in
  // capitals has none, and the way back is checked only where a code exists.
  struct Scheme { const char* scheme; std::optional<std::string> protocol; } schemes[] = {
      {"http", "http"}, {"https", "htps"}, {"HTTPS", std::nullopt}, {"ftp", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : schemes) {
    EXPECT_EQ(HXKeychainProtocolForScheme(c.scheme), c.protocol) << c.scheme;
    if (c.protocol) {
      EXPECT_EQ(HXSchemeForKeychainProtocol(*c.protocol), c.scheme);
    }
  }
  // Both WebDAV types, 3 and 7, share one name, and numbers outside the range, such as 9 and -1,
  // fall back to "Session".
  struct Name { int type; const char* name; } names[] = {
      {0, "Local Files"}, {1, "Dropbox"}, {2, "Session"}, {3, "WebDAV"}, {4, "Google Drive"}, {5, "Box"},
      {6, "Evernote"}, {7, "WebDAV"}, {8, "OneNote"}, {9, "Session"}, {-1, "Session"}};
  for (const auto& c : names) EXPECT_EQ(HXLocalizedNameForServiceType(c.type), c.name) << c.type;

  EXPECT_EQ(HXKeychainQueryForAccount("joe", 3),
            (PlistDictionary{{kSecClass, kSecClassInternetPassword}, {kSecAttrAccount, "joe"}, {kSecAttrType, 3}}));
  // The lookup form asks for one match at most and wants both the secret data and the attributes
  // back.
  auto lookup = HXKeychainLookupQueryForAccount("joe", 3);
  EXPECT_EQ(lookup[kSecMatchLimit], PlistValue(kSecMatchLimitOne));
  EXPECT_EQ(lookup[kSecReturnData], PlistValue(true));
  EXPECT_EQ(lookup[kSecReturnAttributes], PlistValue(true));

  HXInternetPasswordKeychainItem labelled("joe", 3);
  labelled.setLabel("");
  // The keychain is needed only from here on; until the save, the label is just a pending change
  // inside the object.
  KeychainHome keychain;
  ASSERT_TRUE(labelled.save().ok());
  EXPECT_EQ(labelled.preferedDisplayLabel(), "joe");  // an empty label counts as none
  EXPECT_FALSE(labelled.url());                       // no server, no protocol
}
