// platform/uikit/UICollectionViewController.h — a screen whose view is a collection view it
// serves as data source and delegate.
#pragma once

#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIViewController.h"

// The layout passed to the constructor is kept until loadView builds the collection view with it.
// Subclasses supply content by overriding the data source methods and customise behaviour through
// the delegate ones.
class UICollectionViewController : public UIViewController,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegate {
 public:
  explicit UICollectionViewController(UICollectionViewLayoutPtr layout) : layout_(std::move(layout)) {}

  // Loads the view first if needed, so calling this early creates the collection view. The raw
  // pointer is borrowed; use collectionViewPtr() to share ownership.
  UICollectionView* collectionView();
  UICollectionViewPtr collectionViewPtr();
  void setCollectionView(UICollectionViewPtr cv);
  UICollectionViewLayoutPtr collectionViewLayout() const { return layout_; }
  bool clearsSelectionOnViewWillAppear() const { return clearsSelectionOnViewWillAppear_; }
  void setClearsSelectionOnViewWillAppear(bool v) { clearsSelectionOnViewWillAppear_ = v; }
  bool installsStandardGestureForInteractiveMovement() const { return installsStandardGesture_; }
  void setInstallsStandardGestureForInteractiveMovement(bool v) { installsStandardGesture_ = v; }

  void loadView() override;
  void viewWillAppear(bool animated) override;

  // With zero items by default there is no index path to ask a cell for, so a subclass that
  // returns a count must also override the cell method below.
  long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return 0; }
  UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView&, const NSIndexPath&) override {
    return nullptr;
  }

 private:
  UICollectionViewLayoutPtr layout_;
  UICollectionViewPtr collectionView_;
  bool clearsSelectionOnViewWillAppear_ = true;
  bool installsStandardGesture_ = true;
};
