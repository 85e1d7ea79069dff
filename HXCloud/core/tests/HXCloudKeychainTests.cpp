/*
 * Stores accounts in a keychain file of the test's own, then checks which items that makes and
 * what reading them back gives.
 */
#include <gtest/gtest.h>

#include "HXCloud/core/HXCloudKeychain.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/TempHome.h"

TEST(HXCloudKeychain, ItemsPerServiceAndEmail) {
  TempHome home;
  // A fixed key and a file in the temporary home keep this store apart from the shared keychain.
  std::array<unsigned char, 32> key{};
  key.fill(7);
  SKKeychain keychain(home.scratch() / "test.keychain", key);
  HXCloudKeychain store(keychain);

  HXCloudAccount dropbox("d1", "a@x.org", HXCloudService::dropbox);
  HXCloudAccount box("b1", "a@x.org", HXCloudService::box);
  EXPECT_TRUE(store.setCloudAccount(dropbox));
  // Storing the same account again succeeds but adds no item: three calls leave two items.
  EXPECT_TRUE(store.setCloudAccount(dropbox));
  EXPECT_TRUE(store.setCloudAccount(box));  // same e-mail, another service: an item of its own
  auto items = keychain.allInternetPasswordItems();
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  // The item is a marker with attributes and an empty password.
  EXPECT_TRUE((*items)[0].password.empty());
  EXPECT_EQ((*items)[0].attributes.at("type"), PlistValue(1));

  // The items carry no account dictionary, so they read back as no account.
  EXPECT_TRUE(store.getCloudAccounts(HXCloudService::dropbox, std::nullopt).empty());
  EXPECT_TRUE(store.getCloudAccounts(HXCloudService::dropbox, std::string("a@x.org")).empty());
  EXPECT_TRUE(store.getCloudAccounts(HXCloudService::evernote, std::nullopt).empty());
}
