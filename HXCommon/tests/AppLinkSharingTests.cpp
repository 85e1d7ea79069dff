/*
 * Tests how an app link is shared, from the single item providers up to a presented share sheet,
 * and how the ad banner reports its taps. The sheet tests go through share(), which presents from
 * the fixture's root screen and hands back the sheet, whose items and results are then read
 * without a user. Icon server settings are environment variables that the fixture removes when it
 * is destroyed, so they do not carry over from one test to the next.
 */
#include <gtest/gtest.h>

#include "HXCommon/HXAppAdBannerViewController.h"
#include "HXCommon/HXCommonAppLinkSharer.h"
#include "HXCommon/HXHTMLItemProvider.h"
#include "HXCommon/HXIconItemProvider.h"
#include "HXCommon/HXMessageItemProvider.h"
#include "HXCommon/HXURLItemProvider.h"
#include "HXScreenFixture.h"
#include "platform/graphics/Bitmap.h"

namespace {

// The query holds an ampersand on purpose: it must stay bare in the shared URL and become an
// entity in the HTML body.
const URL kLink = *URL::URLWithString("https://apps.example/app?id=1&ref=share");

UIImagePtr icon() { return UIImage::imageWithCGImage(Bitmap::create(60, 60).value()); }

// Turns an item into a short string so that one comparison covers both its kind and its content.
// For an image only the kind is told.
std::string describe(const UIActivityItem& item) {
  if (const auto* text = std::get_if<std::string>(&item)) return "text:" + *text;
  if (const auto* url = std::get_if<URL>(&item)) return "url:" + url->absoluteString();
  if (std::holds_alternative<UIImagePtr>(item)) return "image";
  return "none";
}

TEST(ActivityItemProviders, WhatEachServiceGets) {
  auto message = std::make_shared<HXMessageItemProvider>();
  message->setSubject("S");
  message->setMessage("M");
  message->setHashtags("#h");
  auto html = std::make_shared<HXHTMLItemProvider>();
  html->setSubject("S");
  html->setHtmlText("<p>H</p>");
  auto url = std::make_shared<HXURLItemProvider>();
  url->setUrl(kLink);
  auto image = std::make_shared<HXIconItemProvider>();
  image->setAppIcon(icon());
  UIActivityViewController sheet({});
  const std::string link = "url:" + kLink.absoluteString();

  // Expected item per provider, where "none" means that the provider holds its item back for that
  // service. Mail gets only the HTML. Twitter gets message and hashtags joined by a space, plus
  // the link. The other two get the message with a line break and no hashtags, the link and the
  // icon.
  struct Case {
    UIActivityType service;
    std::string message, html, url, icon;
  } cases[] = {
      {UIActivityTypeMail, "none", "text:<p>H</p>", "none", "none"},
      {UIActivityTypePostToTwitter, "text:M #h", "none", link, "none"},
      {UIActivityTypeMessage, "text:M\n", "none", link, "image"},
      {UIActivityTypePostToFacebook, "text:M\n", "none", link, "image"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(message->activityViewControllerItemForActivityType(sheet, c.service)), c.message) << c.service;
    EXPECT_EQ(describe(html->activityViewControllerItemForActivityType(sheet, c.service)), c.html) << c.service;
    EXPECT_EQ(describe(url->activityViewControllerItemForActivityType(sheet, c.service)), c.url) << c.service;
    EXPECT_EQ(describe(image->activityViewControllerItemForActivityType(sheet, c.service)), c.icon) << c.service;
    // Subjects and thumbnails do not vary with the service, so they are checked against fixed
    // values instead of table columns.
    EXPECT_EQ(message->activityViewControllerSubjectForActivityType(sheet, c.service), "S");
    EXPECT_EQ(html->activityViewControllerSubjectForActivityType(sheet, c.service), "S");
    EXPECT_EQ(url->activityViewControllerSubjectForActivityType(sheet, c.service), "");
    EXPECT_TRUE(image->activityViewControllerThumbnailImageForActivityTypeSuggestedSize(sheet, c.service, {40, 40}));
    EXPECT_FALSE(message->activityViewControllerThumbnailImageForActivityTypeSuggestedSize(sheet, c.service, {40, 40}));
  }
  // The placeholder is asked for without a service, so the message comes bare: no line break and
  // no hashtags.
  EXPECT_EQ(describe(message->activityViewControllerPlaceholderItem(sheet)), "text:M");
  EXPECT_EQ(describe(html->activityViewControllerPlaceholderItem(sheet)), "text:<p>H</p>");
  EXPECT_EQ(describe(url->activityViewControllerPlaceholderItem(sheet)), link);
  EXPECT_EQ(describe(image->activityViewControllerPlaceholderItem(sheet)), "image");
}

class AppLinkSharer : public ::testing::Test {
 protected:
  // Presents the sheet from a real subview of the root screen and returns it once its presentation
  // has finished. The wait gives up after 2 seconds and its result is not looked at, so callers
  // check for themselves that the sheet is the presented controller.
  UIActivityViewControllerPtr share(UIActivityViewController::CompletionWithItemsHandler completion) {
    auto source = std::make_shared<UIView>(CGRectMake(10, 20, 44, 30));
    screen.root->view()->addSubview(source);
    auto sheet = HXCommonAppLinkSharer::shareAppLinkAppIcon60x60WithSubjectDefaultMessageHashtagsFromViewControllerSourceViewCompletion(
        kLink, icon(), "Try this", "Scan <fast> & \"free\"", "#scan #pdf", *screen.root, source, std::move(completion));
    HXScreenFixture::runUntil([&] { return screen.root->presentedViewController() == sheet && !sheet->isBeingPresented(); }, 2);
    return sheet;
  }
  HXScreenFixture screen;
};

TEST_F(AppLinkSharer, PerServiceItemsAndExclusions) {
  // Both values must be set before share() builds the sheet. They show up in the image address of
  // the mail body: the first as its server, the second as its app parameter.
  screen.configure("SKANVO_APPLINK_ICONBASEURL", "https://img.example");
  screen.configure("SKANVO_APPLINK_ICONAPPNAME", "fax");
  auto sheet = share(nullptr);
  ASSERT_EQ(screen.root->presentedViewController(), sheet);
  EXPECT_EQ(sheet->modalPresentationStyle(), UIModalPresentationPopover);
  EXPECT_EQ(sheet->excludedActivityTypes().size(), 9u);
  // The length of the list does not show that exclusion works, so two services are run and must be
  // refused.
  EXPECT_FALSE(sheet->performActivity(UIActivityTypeAirDrop));
  EXPECT_FALSE(sheet->performActivity("com.apple.CloudDocsUI.AddToiCloudDrive"));

  auto mail = sheet->itemsForActivityType(UIActivityTypeMail);
  ASSERT_EQ(mail.size(), 1u);
  std::string body = std::get<std::string>(mail[0]);
  EXPECT_EQ(sheet->subjectForActivityType(UIActivityTypeMail), "Try this");
  // Message and link are both escaped, the link in the attribute as well as in the visible text:
  // its one ampersand appears as an entity in each place.
  EXPECT_EQ(body,
            "<html><body><p>Scan &lt;fast&gt; &amp; &quot;free&quot;</p><br>"
            "<a href=\"https://apps.example/app?id=1&amp;ref=share\">"
            "<img src=\"https://img.example/icon?app=fax&amp;platform=iOS\" alt=\"App Icon\"></img>"
            "<br>https://apps.example/app?id=1&amp;ref=share</a></body></html>");

  auto twitter = sheet->itemsForActivityType(UIActivityTypePostToTwitter);
  ASSERT_EQ(twitter.size(), 2u);
  // Plain text goes out unescaped, so the same message keeps its angle brackets and quotes here.
  EXPECT_EQ(describe(twitter[0]), "text:Scan <fast> & \"free\" #scan #pdf");
  EXPECT_EQ(describe(twitter[1]), "url:" + kLink.absoluteString());

  auto other = sheet->itemsForActivityType(UIActivityTypeMessage);
  ASSERT_EQ(other.size(), 3u);
  EXPECT_EQ(describe(other[0]), "text:Scan <fast> & \"free\"\n");
  EXPECT_EQ(describe(other[2]), "image");
}

TEST_F(AppLinkSharer, CompletionGetsTheSheetResultsAndAMissingOneIsNeverCalled) {
  std::optional<UIActivityType> service;
  bool completed = false;
  int calls = 0;
  // The handler writes to locals by reference, so the test waits for the call before it reads
  // them.
  auto sheet = share([&](const std::optional<UIActivityType>& type, bool done, const auto&, const auto&) {
    service = type, completed = done, ++calls;
  });
  ASSERT_TRUE(sheet->performActivity(UIActivityTypeMail));
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return calls == 1; }));
  EXPECT_EQ(service, UIActivityTypeMail);
  EXPECT_TRUE(completed);

  // The first sheet has to be gone before the second is presented; otherwise share() would wait
  // for a controller that is not yet the presented one.
  ASSERT_TRUE(HXScreenFixture::runUntil([&] { return screen.root->presentedViewController() == nullptr; }));
  auto silent = share(nullptr);
  ASSERT_EQ(screen.root->presentedViewController(), silent);
  silent->cancel();  // no handler: nothing to call, nothing breaks
  // The condition is never true, so this simply runs the main queue for 0.1 seconds and gives a
  // stray callback time to show up in the count.
  HXScreenFixture::runUntil([] { return false; }, 0.1);
  EXPECT_EQ(calls, 1);
}

TEST(AppLinkHTML, WithoutAnIconServerTheBodyHasNoImage) {
  HXScreenFixture screen;
  // The fixture is created but no icon server is configured. The message paragraph must still be
  // there, so a missing image does not cost the text.
  std::string html = HXCommonAppLinkSharer::appLinkHTMLForMessageLink("Hi", kLink);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("<p>Hi</p>"), std::string::npos);
}

// Counts each kind of tap separately, so a button wired to the wrong delegate method shows up as a
// wrong number.
struct AdRecorder : HXAppAdBannerViewControllerDelegate {
  int taps = 0, dismissals = 0;
  void userDidTapAdInController(HXAppAdBannerViewController&) override { ++taps; }
  void userDidDismissAdController(HXAppAdBannerViewController&) override { ++dismissals; }
};

TEST(AppAdBanner, TapsGoToTheDelegateWhenThereIsOne) {
  HXScreenFixture screen;
  auto recorder = std::make_shared<AdRecorder>();
  auto banner = HXAppAdBannerViewController::addViewToViewControllerWithParentViewAndFrameAndDelegate(
      *screen.root, *screen.root->view(), CGRectMake(0, 0, 320, 110), recorder);
  EXPECT_EQ(banner->parentViewController(), screen.root.get());
  EXPECT_TRUE(banner->scannerButton()->imageForState(UIControlStateNormal));
  EXPECT_TRUE(banner->checkMiddle()->image());
  banner->scannerButton()->simulateTap();
  banner->dismissButton()->simulateTap();
  // Dismissing only tells the delegate. The button still works afterwards, so a second tap gives a
  // second call.
  banner->dismissButton()->simulateTap();
  EXPECT_EQ(recorder->taps, 1);
  EXPECT_EQ(recorder->dismissals, 2);

  // A banner that never had a delegate must still accept both taps. Its view is loaded by hand
  // because no host does it here.
  auto alone = std::make_shared<HXAppAdBannerViewController>();
  alone->loadViewIfNeeded();
  EXPECT_TRUE(alone->scannerButton()->simulateTap());
  EXPECT_TRUE(alone->dismissButton()->simulateTap());
  recorder.reset();  // a released delegate is skipped
  banner->scannerButton()->simulateTap();
}

}  // namespace
