// HXCloud/core/HXCloudFoldersViewController.h — the folder picker: the user walks the folders of
// one cloud account, creates a folder (a notebook or a section for OneNote and Evernote) and
// confirms one. The confirmed folder leaves as an upload-folder info dictionary through
// HXCloudFoldersDelegate; leaving without a choice, or a failed listing (after its alert), is
// reported the same way. The picker never pops or dismisses itself: its delegate does.
//
// Main queue only. Session answers arrive on any thread and are moved to the main queue before
// they touch the picker.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "HXCloud/core/FoldersDataSourceDelegate.h"
#include "HXCloud/core/HXCloudSession.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

// Told the picker's outcome, on the main queue.
class HXCloudFoldersDelegate {
 public:
  virtual ~HXCloudFoldersDelegate() = default;
  // The user confirmed a folder: {"uploadFolderId", "uploadFolderName", "uploadFolderPath"} and
  // the session's account.
  virtual void didSelectUploadFolder(const PlistDictionary& uploadFolderInfo, const HXCloudAccountPtr& account) = 0;
  // The user left (no error), or a listing failed (its error, after the user dismissed the alert).
  virtual void didCancelFolderSelection(const HXCloudErrorPtr& cloudError) = 0;
};

class HXCloudFoldersViewController : public UIViewController, public HXCloudSessionDelegate, public FoldersDelegate {
 public:
  static constexpr const char* buttonCellId = "ButtonCellId";

  std::shared_ptr<HXCloudFoldersDelegate> foldersDelegate() const { return foldersDelegate_.lock(); }
  void setFoldersDelegate(std::weak_ptr<HXCloudFoldersDelegate> d) { foldersDelegate_ = std::move(d); }
  // Set before the view loads; the picker becomes its session delegate.
  const HXCloudSessionPtr& cloudSession() const { return cloudSession_; }
  void setCloudSession(HXCloudSessionPtr s) { cloudSession_ = std::move(s); }
  // True: the confirm button reads "Upload"; false: "Upload Here".
  bool isUpload() const { return isUpload_; }
  void setIsUpload(bool v) { isUpload_ = v; }

  UITableView* tableView() const { return tableView_.get(); }
  const UIBarButtonItemPtr& toolBarButton() const { return toolBarButton_; }
  UIButton* newCollectionButton() const { return newCollectionButton_.get(); }
  const std::shared_ptr<FoldersDataSourceDelegate>& foldersDataSourceDelegate() const { return dataSource_; }
  bool isShowingSpinner() const { return spinner_ != nullptr; }

  // The data source for the session's service: Evernote, OneNote, or the plain folder tree.
  static std::shared_ptr<FoldersDataSourceDelegate> dataSourceDelegateFactory(const HXCloudSessionPtr& cloudSession);

  void viewDidLoad() override;

  void didTapFoldersToolbar();
  void didTapBackButton();
  void didTapCancelButton();
  // The new-folder alert. Its "Add" sends a folder of the typed name, once checked: a name that
  // is empty or holds "/" is refused with an alert and nothing is sent.
  void newCollection();
  // A back item reading `title` ("Back" when none).
  UIBarButtonItemPtr backButton(const std::optional<std::string>& title);
  void showSpinner();
  // Hides the overlay from the main queue, after what is queued there now.
  void hideSpinner();
  void addToolbarUI();

  // FoldersDelegate.
  void didSelectUploadFolder() override;
  void didDeselectUploadFolder() override;
  void shouldDisplaySpinner() override;

  // HXCloudSessionDelegate.
  void cloudSessionDidLoadFolders(const HXCloudSessionPtr& session, const std::vector<HXCloudFilePtr>& folders,
                                  const HXCloudFilePtr& parent) override;
  void cloudSessionLoadFoldersFailedWithError(const HXCloudSessionPtr& session, const HXCloudErrorPtr& error) override;
  void cloudSessionDidUploadFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) override;
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                       const HXCloudErrorPtr& error) override;

  // The alert text for a failure of `code`.
  static std::string messageForError(const HXCloudErrorPtr& error);

 private:
  std::shared_ptr<HXCloudFoldersViewController> self() {
    return std::static_pointer_cast<HXCloudFoldersViewController>(shared_from_this());
  }
  // Runs `work` on the main queue while the picker exists.
  void onMain(std::function<void(HXCloudFoldersViewController&)> work);
  void refreshAfterMove(const std::string& title);
  void hideToolbar();
  void createFolderNamed(const std::string& name);

  std::weak_ptr<HXCloudFoldersDelegate> foldersDelegate_;
  HXCloudSessionPtr cloudSession_;
  bool isUpload_ = false;
  std::shared_ptr<UITableView> tableView_;
  UIBarButtonItemPtr toolBarButton_;
  UIButtonPtr newCollectionButton_;
  std::shared_ptr<FoldersDataSourceDelegate> dataSource_;
  UIViewPtr spinner_;
};
