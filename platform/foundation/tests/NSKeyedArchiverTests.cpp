/*
 * Checks that an object survives archiving to JSON and back, that input which cannot be rebuilt is
 * refused, and that NSUUID makes and validates its text form. SizePreset is the sample class: it
 * writes its fields into a dictionary, the archive names the class under $class, and the
 * unarchiver uses that name to find the registered factory. Registration must therefore come
 * before unarchiving, and both archiver tests do it themselves.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <gtest/gtest.h>

#include "platform/foundation/NSUUID.h"

namespace {

class SizePreset : public NSCoding {
 public:
  SizePreset(std::string name, long ppi, double quality) : name(std::move(name)), ppi(ppi), quality(quality) {}
  // Must equal the name given to registerClass, or the archive would name a class without a
  // factory.
  std::string className() const override { return "TestSizePreset"; }
  void encodeWithCoder(PlistDictionary& coder) const override {
    coder["name"] = name;
    coder["ppi"] = ppi;
    coder["jpegQuality"] = quality;
  }
  static void registerSelf() {
    NSCoding::registerClass("TestSizePreset", [](const PlistDictionary& fields) -> std::shared_ptr<NSCoding> {
      auto name = fields.find("name");
      auto ppi = fields.find("ppi");
      auto quality = fields.find("jpegQuality");
      // Each end() test comes before the read through the same iterator. A missing field or one of
      // the wrong kind gives null, which the unarchiver reports as an error.
      if (name == fields.end() || !name->second.asString() || ppi == fields.end() || !ppi->second.asInteger() ||
          quality == fields.end() || !quality->second.asReal())
        return nullptr;
      return std::make_shared<SizePreset>(*name->second.asString(), *ppi->second.asInteger(), *quality->second.asReal());
    });
  }

  std::string name;
  long ppi;
  double quality;
};

PlistData bytesOf(const std::string& text) { return PlistData(text.begin(), text.end()); }

}  // namespace

TEST(NSKeyedArchiver, RoundTripsARegisteredClass) {
  SizePreset::registerSelf();
  PlistData data = NSKeyedArchiver::archivedDataWithRootObject(SizePreset("Medium", 180, 0.6));
  auto json = PlistValue::fromJSONString(std::string(data.begin(), data.end()));
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["$class"], PlistValue("TestSizePreset"));

  auto object = NSKeyedUnarchiver::unarchiveObjectWithData(data);
  ASSERT_TRUE(object) << object.error().message;
  // The result has the base type, so the cast proves that the factory built a SizePreset.
  auto preset = std::dynamic_pointer_cast<SizePreset>(*object);
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->name, "Medium");
  EXPECT_EQ(preset->ppi, 180);
  EXPECT_DOUBLE_EQ(preset->quality, 0.6);
}

TEST(NSKeyedArchiver, RefusesUnknownClassesAndMalformedData) {
  SizePreset::registerSelf();
  // The inputs fail at successive stages: no JSON at all, JSON that is not a dictionary, no
  // $class, a $class that is not a string, an unregistered name, and a factory that returns null
  // because ppi and jpegQuality are absent.
  const char* bad[] = {
      "",
      "not json",
      "[1,2]",
      "{\"name\": \"Medium\"}",
      "{\"$class\": 7}",
      "{\"$class\": \"NSObjectNobodyRegistered\", \"name\": \"x\"}",
      "{\"$class\": \"TestSizePreset\", \"name\": \"Medium\"}",
  };
  for (const char* text : bad) {
    auto object = NSKeyedUnarchiver::unarchiveObjectWithData(bytesOf(text));
    ASSERT_FALSE(object) << text;
    EXPECT_EQ(object.error().domain, kSKCocoaErrorDomain);
  }
  auto unknown = NSKeyedUnarchiver::unarchiveObjectWithData(bytesOf("{\"$class\": \"Evil\"}"));
  EXPECT_NE(unknown.error().message.find("Evil"), std::string::npos);
}

TEST(NSUUID, MakesDistinctVersion4Identifiers) {
  std::string a = NSUUID::UUIDString(), b = NSUUID::UUIDString();
  EXPECT_NE(a, b);
  for (const std::string& uuid : {a, b}) {
    EXPECT_TRUE(NSUUID::isValidUUIDString(uuid)) << uuid;
    // In the 8-4-4-4-12 layout, index 14 starts the third group and holds the version. Index 19
    // starts the fourth, where the variant bits 10 leave 8, 9, A or B.
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
    for (char c : uuid) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << uuid;
  }
}

TEST(NSUUID, ValidatesTheTextForm) {
  // Lower case is valid although generated identifiers are upper case. The bad rows are missing
  // dashes, one digit too few, one too many, a G, an underscore for a dash, and empty text.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
      {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", false},
      {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
      {"E621E1F8-C36C-495A-93FC_0C247A3E6E5F", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NSUUID::isValidUUIDString(c.text), c.valid) << c.text;
}
