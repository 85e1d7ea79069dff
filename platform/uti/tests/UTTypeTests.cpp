/*
 * Checks extension lookup and conformance against the built-in types and one type registered by
 * the test.
 */
#include "platform/uti/UTType.h"

#include <gtest/gtest.h>

TEST(UTType, ExtensionsMapToTypesWithoutRegardToCase) {
  EXPECT_EQ(UTType::preferredIdentifierForExtension("PDF"), "com.adobe.pdf");
  EXPECT_EQ(UTType::preferredIdentifierForExtension("jpeg"), "public.jpeg");
  EXPECT_EQ(UTType::preferredIdentifierForExtension("xyz"), "dyn.ext-xyz");
}

TEST(UTType, ConformanceFollowsTheHierarchy) {
  // The registration stays in the shared table for the rest of the run.
  UTType::registerExportedType("com.example.doc", {"exd"}, {"public.zip-archive"});
  EXPECT_EQ(UTType::preferredIdentifierForExtension("EXD"), "com.example.doc");
  // Reached in three steps: public.zip-archive, public.archive, public.data.
  EXPECT_TRUE(UTType::conformsTo("com.example.doc", "public.data"));
  EXPECT_TRUE(UTType::conformsTo("public.jpeg", "public.image"));
  EXPECT_FALSE(UTType::conformsTo("public.jpeg", "com.adobe.pdf"));
  EXPECT_TRUE(UTType::conformsTo("dyn.ext-xyz", "public.data"));
  EXPECT_FALSE(UTType::conformsTo("dyn.ext-xyz", "public.image"));
}
