/*
 * Drives mail composing, alerts, bar buttons and a one-pixel constraint on a simulated screen, and
 * follows the effects to the message file, the log of opened URLs or the resulting sizes. The
 * screen tests put a root controller in a key window and ask for the topmost controller to learn
 * what is shown. Presenting, dismissing and handlers go through the main run loop, so it is
 * drained before the screen is inspected. The presenter collects the fields of one message until
 * showFromViewController uses them; the tests check that they are cleared whether a composer, an
 * alert or the mailto fallback results.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXMailPresenter.h"
#include "HXCommon/HXSinglePixelLayoutConstraint.h"
#include "HXCommon/UIBarButtonItem+HXBase.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/Bitmap.h"
#include "platform/messageui/SKMailOutbox.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"

namespace fs = std::filesystem;

namespace {

// A key window with a root controller, as the app has on screen.
class OnScreen : public ::testing::Test {
 protected:
  // The fixture's members are constructed before this runs, so the temporary home already exists
  // when the configuration is reloaded.
  void SetUp() override {
    SKConfig::reload();
    root = std::make_shared<UIViewController>();
    window = std::make_shared<UIWindow>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    MainRunLoop::drainUntilIdle();
    presenter = std::make_shared<HXMailPresenter>();
    // The application object is shared by the whole process, so URLs logged by an earlier test
    // would be counted here.
    UIApplication::sharedApplication()->clearOpenURLLog();
  }
  void TearDown() override {
    // Work still queued runs now, while the window, the presenter and the temporary home exist.
    MainRunLoop::drainUntilIdle();
    ::unsetenv("SKANVO_URL_OPENER");
  }
  // Null when the topmost controller is something other than an alert, so callers check the
  // pointer before using it.
  std::shared_ptr<UIAlertController> shownAlert() const {
    return std::dynamic_pointer_cast<UIAlertController>(HXCommonHelper::topMostViewController());
  }
  fs::path file(const std::string& name, const std::string& content) {
    auto path = home.scratch() / name;
    // Binary mode keeps the bytes exactly as given, and the stream closes at the end of the
    // statement, so the file can be attached at once.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Declared first and therefore destroyed last, after the objects that may still refer to files
  // in it.
  TempHome home;
  UIViewControllerPtr root;
  UIWindowPtr window;
  HXMailPresenterPtr presenter;
};

// Runs a script on the message file and returns what it prints. Standard error is merged in, so a
// Python exception shows up in the failed comparison instead of vanishing. If the process cannot
// be started the result is empty.
std::string runPython(const std::string& script, const fs::path& message) {
  // Two levels up from the message, so the script does not land beside it in the outbox.
  auto scriptFile = message.parent_path().parent_path() / "check.py";
  std::ofstream(scriptFile) << script;
  std::string out;
  FILE* pipe = ::popen(("python3 '" + scriptFile.string() + "' '" + message.string() + "' 2>&1").c_str(), "r");
  char buffer[512];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  return out;
}

}  // namespace

TEST_F(OnScreen, TopMostFollowsThePresentationChain) {
  EXPECT_EQ(HXCommonHelper::topMostViewController(), root);
  auto a = std::make_shared<UIViewController>();
  auto b = std::make_shared<UIViewController>();
  root->presentViewControllerAnimatedCompletion(a, false, nullptr);
  // The first presentation has to be finished before that controller can present the next one.
  MainRunLoop::drainUntilIdle();
  a->presentViewControllerAnimatedCompletion(b, false, nullptr);
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(HXCommonHelper::topMostViewController(), b);
}

TEST_F(OnScreen, TextInputAlertAnswersOnlyOnOK) {
  std::vector<std::string> answers;
  HXCommonHelper::showTitleWithMessageWithTextInputPlaceholderSuccessHandler(
      "Your address", "", "Email", [&](const std::string& text) { answers.push_back(text); });
  MainRunLoop::drainUntilIdle();
  auto alert = shownAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->actionTitles(), (std::vector<std::string>{"Cancel", "OK"}));
  EXPECT_EQ(alert->textFields().front()->placeholder(), "Email");
  // The call names no keyboard, so the email keyboard is the helper's own choice.
  EXPECT_EQ(alert->textFields().front()->keyboardType(), UIKeyboardTypeEmailAddress);
  ASSERT_TRUE(alert->pressActionWithTitle("Cancel"));
  MainRunLoop::drainUntilIdle();
  // Cancel closes the alert without calling the handler.
  EXPECT_TRUE(answers.empty());

  HXCommonHelper::showTitleWithMessageWithTextInputPlaceholderSuccessHandler(
      "Your address", "", "Email", [&](const std::string& text) { answers.push_back(text); });
  MainRunLoop::drainUntilIdle();
  ASSERT_TRUE(shownAlert()->pressActionWithTitle("OK"));
  MainRunLoop::drainUntilIdle();
  // OK on an untouched field does call the handler, once and with an empty string. An empty answer
  // is therefore not the same as no answer.
  EXPECT_EQ(answers, (std::vector<std::string>{""}));
}

TEST_F(OnScreen, MailWithTwoAttachmentsLandsInTheOutbox) {
  // Replaces the built-in answer, which is application/pdf for any of the extensions tested
  // further down, jpg included.
  presenter->setMimeTypeForExtensionImplementation([](const std::string& ext) {
    return ext == "jpg" ? "image/jpeg" : "application/pdf";
  });
  // The second content has a zero byte in it, so its length of 8 is given explicitly; built from
  // the literal alone it would end after three bytes. The umlauts in the file name and subject
  // check that headers are encoded and decoded correctly.
  presenter->setAttachments({URL::fileURLWithPath(file("Scan März.pdf", "%PDF-1.4 body").string()),
                             URL::fileURLWithPath(file("page.jpg", std::string("\xff\xd8\xff\x00jpeg", 8)).string())});
  presenter->setSubject("Scans für dich");
  presenter->setToRecipients({"anna@example.org"});
  presenter->setCcRecipients({"copy@example.org"});
  presenter->setBody("Here they are.\n");
  presenter->showFromViewController(root);
  MainRunLoop::drainUntilIdle();

  // Nothing of this message stays for the next one.
  EXPECT_TRUE(presenter->attachments().empty());
  EXPECT_FALSE(presenter->subject().has_value());
  EXPECT_TRUE(presenter->toRecipients().empty());

  auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(HXCommonHelper::topMostViewController());
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->preferredStatusBarStyle(), UIStatusBarStyleLightContent);
  // The presenter's fields are already empty here, so the message is built from what the composer
  // received when it was created.
  auto sent = composer->send();
  ASSERT_TRUE(sent.ok()) << sent.error().message;
  MainRunLoop::drainUntilIdle();
  // Sending also dismisses the composer, which leaves the root on top again.
  EXPECT_EQ(HXCommonHelper::topMostViewController(), root);

  // Python's email package reads the file as an independent parser, so the test does not depend on
  // how the headers or attachments were encoded. Line ends are normalised before the body is
  // compared.
  std::string out = runPython(R"PY(
import sys, email, email.policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print(m['subject'], '|', m['to'], '|', m['cc'])
for p in m.iter_attachments():
    print(p.get_content_type(), p.get_filename(), p.get_payload(decode=True))
print(m.get_body(('plain',)).get_content().replace('\r\n', '\n'), end='')
)PY",
                              *sent);
  EXPECT_EQ(out,
            "Scans für dich | anna@example.org | copy@example.org\n"
            "application/pdf Scan März.pdf b'%PDF-1.4 body'\n"
            "image/jpeg page.jpg b'\\xff\\xd8\\xff\\x00jpeg'\n"
            "Here they are.\n");
}

TEST_F(OnScreen, UnreadableSecondAttachmentGivesOneAlertAndNoComposer) {
  // The first file is readable and the second is missing, so the failure comes after one
  // attachment has already succeeded.
  presenter->setAttachments({URL::fileURLWithPath(file("a.pdf", "x").string()),
                             URL::fileURLWithPath((home.scratch() / "missing.pdf").string())});
  presenter->setToRecipients({"anna@example.org"});
  std::optional<NSError> error;
  // Called directly to get the error whose text the alert must quote. It leaves the attachments in
  // place, since the call to show below runs into the same failure.
  EXPECT_EQ(presenter->createMailControllerFromCurrentPropertiesWithError(&error), nullptr);
  ASSERT_TRUE(error.has_value());
  presenter->showFromViewController(root);
  MainRunLoop::drainUntilIdle();
  auto alert = shownAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Email Error");
  EXPECT_EQ(alert->message(), "Unable to attach file to email.  " + error->localizedDescription() + "  Please try again.");
  EXPECT_TRUE(presenter->attachments().empty());
  auto outbox = NSFileManager::contentsOfDirectoryAtPath(SKMailOutbox::outboxDirectory());
  // The outbox directory may not have been created at all; that counts as nothing sent, just like
  // an empty one.
  EXPECT_TRUE(!outbox.ok() || outbox->empty());
}

TEST_F(OnScreen, WithoutMailTheMailtoFallbackIsRecorded) {
  fs::create_directories(home.home() / "Library");
  // A plain file where the outbox directory belongs makes it unusable, which is how the test takes
  // mail away.
  std::ofstream(home.home() / "Library" / "Outbox") << "blocks the outbox";
  ::setenv("SKANVO_URL_OPENER", "/bin/true", 1);
  presenter->setToRecipients({"anna@example.org"});
  presenter->showFromViewController(root);
  // The log entry may arrive late, so the wait ends with the first entry or after 5 seconds. A
  // timeout is then caught by the size check.
  MainRunLoop::runUntil([] { return !UIApplication::sharedApplication()->openURLLog().empty(); }, 5);
  auto log = UIApplication::sharedApplication()->openURLLog();
  ASSERT_EQ(log.size(), 1u);
  // The recipient that was set is not carried into the fallback address.
  EXPECT_EQ(log[0].url.absoluteString(), "mailto:");
  EXPECT_TRUE(presenter->toRecipients().empty());

  // No opener either: the not-configured alert, naming the support address.
  ::setenv("SKANVO_URL_OPENER", "/nonexistent/opener", 1);
  presenter->showFromViewController(root);
  MainRunLoop::drainUntilIdle();
  auto alert = shownAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Email Not Configured in Apple Settings");
  EXPECT_NE(alert->message()->find("directly at " + HXMailPresenter::supportAddress() + "."), std::string::npos);
}

TEST(HXMailPresenter, FrameworkMimeTypeAndSupportBody) {
  HXMailPresenter presenter;
  // Without a replacement function the extension makes no difference, whether known, in capitals
  // or empty.
  for (const char* ext : {"jpg", "PDF", ""}) EXPECT_EQ(presenter.mimeTypeForExtension(ext), "application/pdf") << ext;
  UIViewController controller;
  std::string body = HXMailPresenter::supportEmailBody(controller, PlistDictionary{});
  // Searching backwards from position 0 can only match at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(body.rfind("Device: ", 0), 0u);
  EXPECT_NE(body.find("\nController: UIViewController\n\nPlease describe the issue below:\n\n\n"), std::string::npos);
  std::string withInfo = HXMailPresenter::supportEmailBody(controller, PlistDictionary{{"Type", "Scanner"}});
  EXPECT_NE(withInfo.find("\nType: Scanner\n\n"), std::string::npos);
}

TEST(UIBarButtonItemHXBase, SizesFromTitleAndImage) {
  auto label = std::make_shared<UILabel>();
  label->setFont(UIFont::boldSystemFontOfSize(16));
  label->setText("Back");
  label->sizeToFit();
  // Measured with the same font and text, so the expected width holds whatever the font's metrics
  // are.
  CGFloat L = label->bounds().size.width;
  auto image = UIImage::imageWithCGImage(Bitmap::create(24, 40).value(), 2.0);  // 12 × 20 points
  int taps = 0;
  auto target = std::make_shared<int>();
  auto item = UIBarButtonItem_HXBase::barButtonItemWithTitleAndImageAndColorTargetAction(
      "Back", image, UIColor::redColor(), target, [&](UIControl&) { ++taps; });
  auto button = std::dynamic_pointer_cast<UIButton>(item->customView());
  ASSERT_NE(button, nullptr);
  // Of the 22 points beyond the text, 12 are the image and 10 are left for spacing.
  EXPECT_DOUBLE_EQ(button->bounds().size.width, L + 22);
  EXPECT_DOUBLE_EQ(button->bounds().size.height, 30);
  EXPECT_EQ(button->titleColorForState(UIControlStateNormal), UIColor::redColor());
  EXPECT_EQ(button->titleColorForState(UIControlStateDisabled), UIColor::lightGrayColor());
  button->simulateTap();
  EXPECT_EQ(taps, 1);

  // Without a target the action is not attached.
  auto untargeted = UIBarButtonItem_HXBase::barButtonItemWithTitleAndImageAndColorTargetAction(
      "Next", nullptr, std::nullopt, std::weak_ptr<const void>(), [&](UIControl&) { ++taps; });
  // The pointer passed as target is empty, so the tap finds no action and the count stays at 1.
  std::dynamic_pointer_cast<UIButton>(untargeted->customView())->simulateTap();
  EXPECT_EQ(taps, 1);
}

TEST(HXSinglePixelLayoutConstraint, ConstantIsOneDevicePixel) {
  auto view = std::make_shared<UIView>();
  // The constant passed here is 1; awakeFromNib replaces it with 1 divided by the screen's scale.
  HXSinglePixelLayoutConstraint constraint(NSLayoutItem(view.get()), NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                           NSLayoutItem(), NSLayoutAttributeNotAnAttribute, 1, 1);
  UIScreen::mainScreen().setScale(2);
  constraint.awakeFromNib();
  EXPECT_DOUBLE_EQ(constraint.constant(), 0.5);
  // Resetting brings the scale back to 3 and undoes the change for later tests. The second result
  // is 1/3 and not 0.5/3, so the constant is computed afresh and not from its previous value.
  UIScreen::mainScreen().reset();
  constraint.awakeFromNib();
  EXPECT_DOUBLE_EQ(constraint.constant(), 1.0 / 3);
}
