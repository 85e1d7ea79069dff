/*
 * Tracks whether the "open in" menu is up and hands the file's URL to the application's opener.
 * Both ways of presenting share present(), and openInDefaultApplication works only after one of
 * them succeeded, using up the menu as it does so.
 */
#include "platform/uikit/UIDocumentInteractionController.h"

#include "platform/uikit/UIApplication.h"

UIDocumentInteractionControllerPtr UIDocumentInteractionController::interactionControllerWithURL(const URL& url) {
  return std::make_shared<UIDocumentInteractionController>(url);
}

bool UIDocumentInteractionController::present() {
  if (menuPresented_ || !UIApplication::sharedApplication()->canOpenURL(url_)) return false;
  menuPresented_ = true;
  return true;
}

bool UIDocumentInteractionController::presentOptionsMenuFromBarButtonItemAnimated(const UIBarButtonItemPtr&, bool) {
  return present();
}

bool UIDocumentInteractionController::presentOptionsMenuFromRectInViewAnimated(CGRect, const UIViewPtr&, bool) {
  return present();
}

bool UIDocumentInteractionController::openInDefaultApplication(std::function<void(bool)> completion) {
  if (!menuPresented_) return false;
  menuPresented_ = false;
  // Keeps the controller alive until the opener answers, which requires that a shared_ptr owns it.
  // The returned true means only that the request was made.
  auto self = shared_from_this();
  UIApplication::sharedApplication()->openURLOptionsCompletionHandler(url_, {}, [self, completion](bool opened) {
    if (opened) {
      if (auto d = self->delegate_.lock()) d->documentInteractionControllerDidEndSendingToApplication(*self, "opener");
    }
    if (completion) completion(opened);
  });
  return true;
}
