// platform/coredata/NSFetchRequest.h — which objects a fetch returns and in which order.
#pragma once

#include <string>
#include <vector>

// Orders by one attribute; objects whose value is missing come first in ascending order.
struct NSSortDescriptor {
  std::string key;
  bool ascending = true;
};

// All objects of one entity, ordered by the sort descriptors (then by primary key).
struct NSFetchRequest {
  std::string entityName;
  std::vector<NSSortDescriptor> sortDescriptors;

  static NSFetchRequest fetchRequestWithEntityName(std::string name) { return {std::move(name), {}}; }
};
