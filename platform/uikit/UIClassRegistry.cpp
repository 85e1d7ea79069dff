/*
 * Turns type information into readable class names and keeps the process-wide tables of view
 * factories, guarded by one mutex.
 */
#include "platform/uikit/UIClassRegistry.h"

#include <cxxabi.h>

#include <cstdlib>

namespace {
struct Registry {
  std::mutex mutex;  // guards both maps
  std::map<std::string, UIClassRegistry::CellFactory> cells;
  std::map<std::string, UIClassRegistry::ViewFactory> views;
};
Registry& registry() {
  // Built on first use, so registrations that run during static initialization of other source
  // files find it ready.
  static Registry r;
  return r;
}
}  // namespace

std::string NSStringFromTypeInfo(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. On failure the
  // raw type name is returned instead.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void UIClassRegistry::registerTableCellClass(const std::string& className, CellFactory factory) {
  std::lock_guard lock(registry().mutex);
  registry().cells[className] = std::move(factory);
}

void UIClassRegistry::registerViewClass(const std::string& className, ViewFactory factory) {
  std::lock_guard lock(registry().mutex);
  registry().views[className] = std::move(factory);
}

UIClassRegistry::CellFactory UIClassRegistry::tableCellFactory(const std::string& className) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().cells.find(className);
  // The factory is returned as a copy, so the caller runs it after the lock is released.
  return it == registry().cells.end() ? CellFactory() : it->second;
}

UIClassRegistry::ViewFactory UIClassRegistry::viewFactory(const std::string& className) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().views.find(className);
  return it == registry().views.end() ? ViewFactory() : it->second;
}
