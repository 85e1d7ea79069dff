// Skanvo/browser/SVDocumentViewControllerDelegate.h — what the document screen tells the screen
// that opened it (the browser): leaving, a document emptied by deletion, renames, shares, new
// documents and the automatic-upload hook. Every method has an empty default.
#pragma once

#include <string>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"
#include "platform/base/URL.h"

class SVDocumentViewController;

class SVDocumentViewControllerDelegate {
 public:
  virtual ~SVDocumentViewControllerDelegate() = default;
  // The user leaves the screen; `changed`: the document was changed while shown.
  virtual void documentViewControllerWithChange(SVDocumentViewController& controller, bool changed) {
    (void)controller, (void)changed;
  }
  // A deletion left the document without pages.
  virtual void documentViewControllerDidFinishByDeletingAllPages(SVDocumentViewController& controller) {
    (void)controller;
  }
  // May the document take `name`?
  virtual bool documentViewcontrollerShouldRenameDocument(SVDocumentViewController& controller, const std::string& name) {
    (void)controller, (void)name;
    return false;
  }
  virtual void documentViewControllerDidRenameFileWithURLToNewURL(SVDocumentViewController& controller,
                                                                  const URL& oldURL, const URL& newURL) {
    (void)controller, (void)oldURL, (void)newURL;
  }
  // The automatic-upload hook, after a change: the accounts with automatic upload on.
  virtual void documentViewControllerUploadPDFToAccounts(SVDocumentViewController& controller,
                                                         const std::vector<HXCloudAccountPtr>& accounts) {
    (void)controller, (void)accounts;
  }
  virtual void documentViewControllerDidShareDocuments(SVDocumentViewController& controller,
                                                       const std::vector<URL>& documents) {
    (void)controller, (void)documents;
  }
  // Separate made a new document at `newURL`.
  virtual void documentViewControllerDidCreateDocumentFromExistingToNewURL(SVDocumentViewController& controller,
                                                                          const URL& newURL) {
    (void)controller, (void)newURL;
  }
};
