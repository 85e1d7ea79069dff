// Text recognition: a drawn page is read back, every request answers once on the main queue, and
// many pages never run more engines than allowed.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/textrecognition/SKTextRecognizer.h"

namespace {

// A white page with `text` in black 28-point sans.
UIImagePtr page(const std::string& text, double width = 900, double height = 300) {
  EXPECT_TRUE(UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, height), true, 1));
  UIRectFillWithColor(CGRectMake(0, 0, width, height), UIColor::whiteColor());
  NSTextAttributes attributes;
  attributes.font = UIFont::fontWithNameSize("Liberation Sans", 28).value_or(UIFont::systemFontOfSize(28));
  NSAttributedStringDrawInRect(NSAttributedString(text, attributes), CGRectMake(30, 30, width - 60, height - 60));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

}  // namespace

TEST(TextRecognizer, ReadsADrawnPage) {
  auto recognizer = SKTesseractTextRecognizer::make(1);
  auto text = recognizer->recognizeSynchronously(*page("The quick brown fox", 600, 140));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find("quick brown fox"), std::string::npos) << "[" << *text << "]";
}

TEST(TextRecognizer, ManyPagesAnswerOnceEachOnTheMainQueueWithinTheLimit) {
  auto recognizer = SKTesseractTextRecognizer::make(2);
  auto image = page("Skanvo 42", 300, 120);
  std::vector<int> answers(4, 0);
  std::atomic<bool> offMain{false};
  for (size_t i = 0; i < answers.size(); ++i)
    recognizer->processImage(i == 2 ? nullptr : image, [&, i](Result<std::string> text) {
      if (!DispatchQueue::isMainThread()) offMain = true;
      ++answers[i];
      if (i == 2) EXPECT_FALSE(text) << "a missing image is an error";
      else EXPECT_TRUE(text) << text.error().message;  // what it reads is ReadsADrawnPage's business
    });
  ASSERT_TRUE(MainRunLoop::runUntil([&] {
    for (int a : answers) if (a == 0) return false;
    return true;
  }, 500));  // generous: a loaded machine reads slowly under the sanitizers
  MainRunLoop::drainUntilIdle(1);
  for (int a : answers) EXPECT_EQ(a, 1);
  EXPECT_FALSE(offMain);
  EXPECT_LE(recognizer->peakConcurrentRecognitions(), 2);
}

TEST(TextRecognizer, MissingLanguageDataIsAnError) {
  auto recognizer = SKTesseractTextRecognizer::make(1, "eng", "/nonexistent/tessdata");
  auto text = recognizer->recognizeSynchronously(*page("x"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, SKTextRecognitionNoModelError);
}
