/*
 * Registers a table cell class with its own name as reuse identifier.
 */
#include "Skanvo/core/UITableView+HXBase.h"

namespace UITableView_HXBase {

bool registerClass(UITableView& tableView, const std::string& className) {
  return tableView.registerClassForCellReuseIdentifier(className, className);
}

}  // namespace UITableView_HXBase
