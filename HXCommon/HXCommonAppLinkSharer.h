// HXCommon/HXCommonAppLinkSharer.h — opens the share sheet for a link to an app, with the text,
// HTML body, link and icon chosen per sharing service.
//
// The mail body shows the app's icon from the maker's web server: the configuration settings
// "appLink.iconBaseURL" (the server; path "/icon" appended) and "appLink.iconAppName" (the value
// of the "app" query key). Without the server setting the body has no icon image.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/URL.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIActivityViewController.h"
#include "platform/uikit/UIViewController.h"

class HXCommonAppLinkSharer {
 public:
  HXCommonAppLinkSharer() = delete;

  // Shares `link`: makes the message, HTML, URL and icon sources, a share sheet with them in that
  // order, excluding print, contacts, camera roll, reading list, Flickr, Vimeo, AirDrop, Notes and
  // iCloud Drive; presents it animated from `controller` as a popover anchored on `sourceView`'s
  // bounds. `completion` (may be empty) gets the sheet's four results. Returns the sheet.
  static UIActivityViewControllerPtr shareAppLinkAppIcon60x60WithSubjectDefaultMessageHashtagsFromViewControllerSourceViewCompletion(
      const URL& link, UIImagePtr appIcon60x60, const std::string& subject, const std::string& message,
      const std::string& hashtags, UIViewController& controller, const UIViewPtr& sourceView,
      UIActivityViewController::CompletionWithItemsHandler completion);

  // The HTML body of the mail: `message` in its own paragraph, then the icon image linked to
  // `link` and the link written out. The message and the link are HTML-escaped, and every
  // attribute is quoted.
  static std::string appLinkHTMLForMessageLink(const std::string& message, const URL& link);

  // The icon image's URL on the maker's web server; empty when not configured.
  static std::string appIconImageURL();

  // The nine excluded services, in order.
  static std::vector<UIActivityType> excludedActivityTypes();
};
