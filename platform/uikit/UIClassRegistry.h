// platform/uikit/UIClassRegistry.h — class names and the factories that make views by class name
// (what table and collection views use to create registered cells).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "platform/graphics/CGGeometry.h"

class UIView;
class UITableViewCell;
enum class UITableViewCellStyle;

// The class name of a C++ type as written in source ("HXTextFormCell"), from its RTTI name.
std::string NSStringFromTypeInfo(const std::type_info& type);
// The dynamic class name of `object`.
template <class T>
std::string NSStringFromClass(const T& object) {
  return NSStringFromTypeInfo(typeid(object));
}
// The class name of `T`.
template <class T>
std::string NSStringFromClass() {
  return NSStringFromTypeInfo(typeid(T));
}

// Factories by class name. A table cell class is made with (style, reuse identifier); a
// collection cell or reusable view with its frame. Registering a name again replaces the
// factory. Thread-safe.
class UIClassRegistry {
 public:
  using CellFactory = std::function<std::shared_ptr<UITableViewCell>(UITableViewCellStyle, const std::string&)>;
  using ViewFactory = std::function<std::shared_ptr<UIView>(CGRect)>;

  static void registerTableCellClass(const std::string& className, CellFactory factory);
  static void registerViewClass(const std::string& className, ViewFactory factory);
  // The factory under `className`, or an empty function when none is registered.
  static CellFactory tableCellFactory(const std::string& className);
  static ViewFactory viewFactory(const std::string& className);

  // Registers T under its class name (T must be constructible as T(style, reuseIdentifier)).
  template <class T>
  static std::string registerTableCell() {
    auto name = NSStringFromClass<T>();
    registerTableCellClass(name, [](UITableViewCellStyle style, const std::string& reuseIdentifier) {
      return std::static_pointer_cast<UITableViewCell>(std::make_shared<T>(style, reuseIdentifier));
    });
    return name;
  }
  // Registers T under its class name (T must be constructible as T(frame)).
  template <class T>
  static std::string registerView() {
    auto name = NSStringFromClass<T>();
    registerViewClass(name, [](CGRect frame) { return std::static_pointer_cast<UIView>(std::make_shared<T>(frame)); });
    return name;
  }
};

// At namespace scope in a .cpp file: registers a table cell class by name before main runs.
#define UIKIT_REGISTER_TABLE_CELL_CLASS(T) \
  static const std::string uikitRegisteredCell_##T = UIClassRegistry::registerTableCell<T>()
// At namespace scope in a .cpp file: registers a collection cell / reusable view class by name.
#define UIKIT_REGISTER_VIEW_CLASS(T) \
  static const std::string uikitRegisteredView_##T = UIClassRegistry::registerView<T>()
