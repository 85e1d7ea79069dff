/*
 * Turns a JSON model into entity descriptions and looks them up by name. Reading a file parses its
 * text and hands the value to modelWithValue, which builds the model in two passes: one collects
 * the entities and checks names and types, the next checks inverses once all the entities are
 * known. The first fault ends the load with an error, so a caller gets a complete model or none.
 * Lookups return pointers into the model's own vectors, valid while the model lives.
 */
#include "platform/coredata/NSManagedObjectModel.h"

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

NSError modelError(const std::string& message) {
  return NSError(kNSCoreDataErrorDomain, NSPersistentStoreInvalidTypeError, "Invalid model: " + message);
}

// The cast to unsigned char matters: std::isdigit and std::isalnum are undefined for negative char
// values. An empty name is refused before name[0] is read.
bool isIdentifier(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_')) return false;
  return true;
}

// Matching is exact and case-sensitive: "date" gives Date, while "Date" gives nullopt, which
// modelWithValue reports as an invalid attribute.
std::optional<NSAttributeType> attributeType(const std::string& text) {
  static const std::map<std::string, NSAttributeType> types = {
      {"integer", NSAttributeType::Integer}, {"double", NSAttributeType::Double},
      {"boolean", NSAttributeType::Boolean}, {"string", NSAttributeType::String},
      {"date", NSAttributeType::Date},       {"binary", NSAttributeType::Binary}};
  auto it = types.find(text);
  if (it == types.end()) return std::nullopt;
  return it->second;
}

}  // namespace

const NSAttributeDescription* NSEntityDescription::attributeNamed(const std::string& name) const {
  for (const auto& a : attributes)
    if (a.name == name) return &a;
  return nullptr;
}

const NSRelationshipDescription* NSEntityDescription::relationshipNamed(const std::string& name) const {
  for (const auto& r : relationships)
    if (r.name == name) return &r;
  return nullptr;
}

const NSEntityDescription* NSManagedObjectModel::entityNamed(const std::string& name) const {
  for (const auto& e : entities_)
    if (e.name == name) return &e;
  return nullptr;
}

Result<NSManagedObjectModelPtr> NSManagedObjectModel::modelWithContentsOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return modelError("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  auto value = PlistValue::fromJSONString(text.str(), false);
  if (!value) return modelError(path.string() + " is not JSON");
  return modelWithValue(*value);
}

Result<NSManagedObjectModelPtr> NSManagedObjectModel::modelWithValue(const PlistValue& value) {
  const PlistArray* entities = value["entities"].asArray();
  if (!entities) return modelError("no \"entities\" array");
  auto model = std::make_shared<NSManagedObjectModel>();
  std::set<std::string> entityNames;
  for (const PlistValue& item : *entities) {
    NSEntityDescription entity;
    const std::string* name = item["name"].asString();
    if (!name || !isIdentifier(*name)) return modelError("an entity has no valid name");
    if (!entityNames.insert(*name).second) return modelError("entity " + *name + " appears twice");
    entity.name = *name;
    const std::string* className = item["className"].asString();
    entity.managedObjectClassName = className ? *className : *name;
    // One set serves attributes and relationships, since both are turned into column names of the
    // same table; a relationship may not reuse an attribute's key.
    std::set<std::string> keys;
    if (const PlistDictionary* attributes = item["attributes"].asDictionary()) {
      for (const auto& [key, type] : *attributes) {
        // A type that is not a string takes the same path as an unknown type name: parsed stays
        // empty and the model is refused.
        auto parsed = type.asString() ? attributeType(*type.asString()) : std::nullopt;
        if (!isIdentifier(key) || !parsed) return modelError("attribute " + *name + "." + key + " is invalid");
        if (!keys.insert(key).second) return modelError("key " + *name + "." + key + " appears twice");
        entity.attributes.push_back({key, *parsed});
      }
    }
    if (const PlistDictionary* relationships = item["relationships"].asDictionary()) {
      for (const auto& [key, spec] : *relationships) {
        const std::string* destination = spec["destination"].asString();
        const std::string* inverse = spec["inverse"].asString();
        const std::string* rule = spec["deleteRule"].asString();
        if (!isIdentifier(key) || !destination || !inverse || (rule && *rule != "nullify" && *rule != "cascade"))
          return modelError("relationship " + *name + "." + key + " is invalid");
        if (!keys.insert(key).second) return modelError("key " + *name + "." + key + " appears twice");
        NSRelationshipDescription r;
        r.name = key;
        r.destinationEntity = *destination;
        r.inverseName = *inverse;
        // Without "toMany" the relationship is to-one.
        r.toMany = spec["toMany"].asBool().value_or(false);
        r.deleteRule = rule && *rule == "cascade" ? NSDeleteRule::Cascade : NSDeleteRule::Nullify;
        entity.relationships.push_back(std::move(r));
      }
    }
    model->entities_.push_back(std::move(entity));
  }
  // Every relationship must have a matching inverse: the store keeps one link for both sides.
  for (const auto& entity : model->entities_) {
    // This needs its own pass because a relationship may name an entity listed later. For
    // Document.Pages with destination Page and inverse Document, Page must have a relationship
    // Document whose destination is Document and whose inverse is Pages. The coordinator relies on
    // this check and follows destinations and inverses without testing for nullptr.
    for (const auto& r : entity.relationships) {
      const NSEntityDescription* destination = model->entityNamed(r.destinationEntity);
      const NSRelationshipDescription* inverse = destination ? destination->relationshipNamed(r.inverseName) : nullptr;
      if (!inverse || inverse->destinationEntity != entity.name || inverse->inverseName != r.name)
        return modelError("relationship " + entity.name + "." + r.name + " has no matching inverse");
    }
  }
  // The model is handed out as pointer-to-const, so its vectors no longer change and pointers from
  // the lookups stay valid.
  return NSManagedObjectModelPtr(std::move(model));
}
