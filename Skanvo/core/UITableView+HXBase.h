// Skanvo/core/UITableView+HXBase.h — registering cell classes by their own name.
#pragma once

#include <string>

#include "platform/uikit/UITableView.h"

namespace UITableView_HXBase {

// Registers the cell class named `className` (a class known to UIClassRegistry) for cells whose
// reuse identifier is that same name. False (logged) when no such class is registered.
bool registerClass(UITableView& tableView, const std::string& className);

// Registers the cell class T under its class name and as its own reuse identifier.
template <class T>
void registerClass(UITableView& tableView) {
  tableView.registerClassForCellReuseIdentifier<T>(NSStringFromClass<T>());
}

}  // namespace UITableView_HXBase
