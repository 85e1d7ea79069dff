/*
 * Builds and presents a share sheet for an app link. The share method fills four item sources from
 * the same arguments, so each service can be offered a different form of the link. The HTML source
 * gets a body built here, which in turn asks for the icon address and leaves the image out when
 * none is configured. The class keeps no state of its own: what outlives the call is held by the
 * returned sheet.
 */
#include "HXCommon/HXCommonAppLinkSharer.h"

#include "HXCommon/HXHTMLItemProvider.h"
#include "HXCommon/HXIconItemProvider.h"
#include "HXCommon/HXMessageItemProvider.h"
#include "HXCommon/HXURLItemProvider.h"
#include "platform/net/NSURLRequest.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIPopoverPresentationController.h"

namespace {

// The caller's text and the link end up inside HTML: markup characters are escaped so that they
// show as text and cannot close the attribute or element they stand in.
std::string escapeHTML(const std::string& text) {
  // The text is read once and written to a second string, so the & of an entity just written is
  // not escaped again: a<b&c becomes a&lt;b&amp;c.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string HXCommonAppLinkSharer::appIconImageURL() {
  std::string base = SKConfig::stringForKey("appLink.iconBaseURL", "");
  // An empty result is the signal to appLinkHTMLForMessageLink to write no img element at all.
  if (base.empty()) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/icon?" +
         SKPercentEncodedQuery({{"app", SKConfig::stringForKey("appLink.iconAppName", "")}, {"platform", "iOS"}});
}

std::string HXCommonAppLinkSharer::appLinkHTMLForMessageLink(const std::string& message, const URL& link) {
  // Escaped once and used twice below: inside the quoted href attribute and as the visible text of
  // the link.
  std::string href = escapeHTML(link.absoluteString());
  std::string icon = appIconImageURL();
  std::string html = "<html><body><p>" + escapeHTML(message) + "</p><br><a href=\"" + href + "\">";
  // The icon address is escaped only here, so appIconImageURL can also be used by callers that
  // need the plain address.
  if (!icon.empty()) html += "<img src=\"" + escapeHTML(icon) + "\" alt=\"App Icon\"></img>";
  html += "<br>" + href + "</a></body></html>";
  return html;
}

std::vector<UIActivityType> HXCommonAppLinkSharer::excludedActivityTypes() {
  return {UIActivityTypePrint,        UIActivityTypeAssignToContact, UIActivityTypeSaveToCameraRoll,
          UIActivityTypeAddToReadingList, UIActivityTypePostToFlickr, UIActivityTypePostToVimeo,
          UIActivityTypeAirDrop,      "com.apple.mobilenotes.SharingExtension",
          "com.apple.CloudDocsUI.AddToiCloudDrive"};
}

UIActivityViewControllerPtr
HXCommonAppLinkSharer::shareAppLinkAppIcon60x60WithSubjectDefaultMessageHashtagsFromViewControllerSourceViewCompletion(
    const URL& link, UIImagePtr appIcon60x60, const std::string& subject, const std::string& message,
    const std::string& hashtags, UIViewController& controller, const UIViewPtr& sourceView,
    UIActivityViewController::CompletionWithItemsHandler completion) {
  auto messageSource = std::make_shared<HXMessageItemProvider>();
  messageSource->setSubject(subject);
  messageSource->setMessage(message);
  messageSource->setHashtags(hashtags);
  auto htmlSource = std::make_shared<HXHTMLItemProvider>();
  htmlSource->setSubject(subject);
  htmlSource->setHtmlText(appLinkHTMLForMessageLink(message, link));
  auto iconSource = std::make_shared<HXIconItemProvider>();
  iconSource->setAppIcon(std::move(appIcon60x60));
  auto urlSource = std::make_shared<HXURLItemProvider>();
  urlSource->setUrl(link);

  auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItemEntry>{
      UIActivityItemSourcePtr(messageSource), UIActivityItemSourcePtr(htmlSource), UIActivityItemSourcePtr(urlSource),
      UIActivityItemSourcePtr(iconSource)});
  sheet->setExcludedActivityTypes(excludedActivityTypes());
  // The handler is wrapped because completion may be empty and calling an empty std::function
  // throws. The lambda keeps its own copy, since it runs long after this method has returned.
  sheet->setCompletionWithItemsHandler(
      [completion](const std::optional<UIActivityType>& type, bool completed, const std::vector<UIActivityItem>& items,
                   const std::optional<NSError>& error) {
        if (completion) completion(type, completed, items, error);
      });
  // The style comes first: in UIKit a controller has a popover presentation controller only while
  // its style is popover. The anchor must also be in place before the sheet is presented.
  sheet->setModalPresentationStyle(UIModalPresentationPopover);
  if (auto* popover = sheet->popoverPresentationController()) {
    popover->setSourceView(sourceView);
    // The source rectangle is read in the source view's own coordinates, so its bounds, not its
    // frame, cover the whole view.
    if (sourceView) popover->setSourceRect(sourceView->bounds());
  }
  controller.presentViewControllerAnimatedCompletion(sheet, true, nullptr);
  return sheet;
}
