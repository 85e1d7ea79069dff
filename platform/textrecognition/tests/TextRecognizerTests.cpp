// Text recognition: a drawn page is read back, every request answers once on the main queue, and
// many pages never run more engines than allowed.
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <filesystem>
#include <thread>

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

// Threads of this process now.
long threadCount() {
  long n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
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

// An engine per core, each with Tesseract's own OpenMP threads beside it, ran four threads per
// core. OpenMP keeps its threads once started, so counting after the pages still sees them.
TEST(TextRecognizer, EnginesAndTheirThreadsNeverOutnumberTheCores) {
  auto recognizer = SKTesseractTextRecognizer::make();
  const int engines = recognizer->maximumConcurrentRecognitions();
  const long before = threadCount();
  auto image = page("Every engine reads its own page, one thread each, while the others wait.", 1200, 400);
  int answered = 0;
  long peak = before;
  for (int i = 0; i < engines; ++i)
    recognizer->processImage(image, [&](Result<std::string> text) {
      EXPECT_TRUE(text) << text.error().message;
      ++answered;
    });
  ASSERT_TRUE(MainRunLoop::runUntil([&] {
    peak = std::max(peak, threadCount());
    return answered == engines;
  }, 500));
  MainRunLoop::drainUntilIdle(1);
  peak = std::max(peak, threadCount());
  // The dispatch pool may start a worker per engine, and the process a thread or two of its own
  // meanwhile (the sanitizers' and the dispatch timer's); OpenMP threads beside each engine would
  // add an engine's worth each.
  EXPECT_LE(peak - before, engines + 2) << engines << " engines, " << before << " threads before, " << peak << " at most";
}

TEST(TextRecognizer, TesseractsMessagesGoToTheLogNotTheTerminal) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  sink->set_level(spdlog::level::debug);
  auto logger = spdlog::default_logger();
  const auto level = logger->level();
  logger->sinks().push_back(sink);
  logger->set_level(spdlog::level::debug);
  auto recognizer = SKTesseractTextRecognizer::make(1);
  testing::internal::CaptureStderr();
  // The drawn page carries no resolution, so Tesseract estimates one and says so.
  auto text = recognizer->recognizeSynchronously(*page("Quiet please", 500, 120));
  const std::string terminal = testing::internal::GetCapturedStderr();
  logger->sinks().pop_back();
  logger->set_level(level);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(terminal.find("Estimating resolution"), std::string::npos) << terminal;
  bool logged = false;
  for (const auto& line : sink->last_formatted()) logged = logged || line.find("tesseract: Estimating resolution") != std::string::npos;
  EXPECT_TRUE(logged);
}

// A page's image is made by the worker that reads it, so that decoding ten pages on the main
// thread does not hold back the engines; a loader that makes nothing is answered as no image.
TEST(TextRecognizer, ImagesFromLoadersAreMadeOnTheWorker) {
  auto recognizer = SKTesseractTextRecognizer::make(2);
  auto image = page("Loaded late", 400, 120);
  std::atomic<int> loadedOnMain{0};
  std::vector<Result<std::string>> answers;
  for (bool empty : {false, true})
    recognizer->processImageFromLoader(
        [&, empty]() -> UIImagePtr {
          if (DispatchQueue::isMainThread()) ++loadedOnMain;
          return empty ? nullptr : image;
        },
        [&](Result<std::string> text) { answers.push_back(std::move(text)); });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return answers.size() == 2; }, 500));
  EXPECT_EQ(loadedOnMain, 0);
  int failed = 0;
  for (const auto& a : answers) failed += a ? 0 : 1;
  EXPECT_EQ(failed, 1);
}
