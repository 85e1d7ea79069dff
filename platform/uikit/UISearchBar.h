// platform/uikit/UISearchBar.h — a search field with an optional cancel button and its
// delegate. Its text field is searchTextField(); typing goes through simulateTyping.
#pragma once

#include <string>

#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"

class UISearchBar;
using UISearchBarPtr = std::shared_ptr<UISearchBar>;

enum UISearchBarStyle : int { UISearchBarStyleDefault = 0, UISearchBarStyleProminent = 1, UISearchBarStyleMinimal = 2 };

// Optional methods.
class UISearchBarDelegate {
 public:
  virtual ~UISearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(UISearchBar& searchBar) { (void)searchBar; return true; }
  virtual void searchBarTextDidBeginEditing(UISearchBar& searchBar) { (void)searchBar; }
  virtual bool searchBarShouldEndEditing(UISearchBar& searchBar) { (void)searchBar; return true; }
  virtual void searchBarTextDidEndEditing(UISearchBar& searchBar) { (void)searchBar; }
  virtual void searchBarTextDidChange(UISearchBar& searchBar, const std::string& searchText) {
    (void)searchBar, (void)searchText;
  }
  virtual void searchBarSearchButtonClicked(UISearchBar& searchBar) { (void)searchBar; }
  virtual void searchBarCancelButtonClicked(UISearchBar& searchBar) { (void)searchBar; }
};

class UISearchBar : public UIView {
 public:
  explicit UISearchBar(CGRect frame = CGRectMake(0, 0, 0, 56));
  static UIBarAppearance& appearance();

  std::string text() const;
  // Sets the text without telling the delegate.
  void setText(std::string text);
  const std::string& placeholder() const;
  void setPlaceholder(std::string p);
  UITextField* searchTextField() const { return field_.get(); }
  bool showsCancelButton() const { return showsCancelButton_; }
  void setShowsCancelButton(bool v) { showsCancelButton_ = v; }
  void setShowsCancelButtonAnimated(bool v, bool animated) { (void)animated; showsCancelButton_ = v; }
  UISearchBarStyle searchBarStyle() const { return style_; }
  void setSearchBarStyle(UISearchBarStyle s) { style_ = s; }
  UIBarStyle barStyle() const { return barStyle_; }
  void setBarStyle(UIBarStyle s) { barStyle_ = s; }
  std::optional<UIColor> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> c) { barTintColor_ = c; }
  std::weak_ptr<UISearchBarDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<UISearchBarDelegate> d) { delegate_ = std::move(d); }

  bool canBecomeFirstResponder() const override { return true; }
  // Asks searchBarShouldBeginEditing, then makes the text field first responder and calls
  // searchBarTextDidBeginEditing.
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override;

  // Types `text` at the end (the bar must be editing); calls searchBarTextDidChange.
  bool simulateTyping(const std::string& text);
  // Replaces the whole text as a user edit (calls searchBarTextDidChange when it changed).
  bool simulateSetText(const std::string& text);
  void simulateSearchButton();
  // Calls searchBarCancelButtonClicked when the cancel button shows; returns whether it did.
  bool simulateCancelButton();

 private:
  UITextFieldPtr field_;
  bool showsCancelButton_ = false;
  UISearchBarStyle style_ = UISearchBarStyleDefault;
  UIBarStyle barStyle_ = UIBarStyleDefault;
  std::optional<UIColor> barTintColor_;
  std::weak_ptr<UISearchBarDelegate> delegate_;
};
