// platform/textrecognition/SKTextRecognizer.h — on-device text recognition: an image in, its whole
// text (or an error) out, asynchronously. The document screens hold one recogniser and hand it
// every page at once; the recogniser decides how many run together.
//
// SKTesseractTextRecognizer runs Tesseract (libtesseract, the English data Debian ships) on the
// global queue: at most `maximumConcurrentRecognitions` pages at a time (by default the number of
// cores the process may run on), each Tesseract engine used by one thread at a time and kept for
// the next page. Engines times the OpenMP threads each engine may start never exceed those cores:
// the first recogniser made sets the share per engine for the process (one thread when there is
// an engine per core), unless OMP_THREAD_LIMIT was set before; make it on the main thread, as it
// sets that variable of the environment. Tesseract's own
// messages go to the log at debug level, never to standard error. Pages wait in the order given.
// Every request answers exactly once, on the main queue.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/graphics/UIImage.h"

inline constexpr const char* kSKTextRecognitionErrorDomain = "com.halvorix.Skanvo.TextRecognition";
enum : long {
  SKTextRecognitionNoImageError = 1,     // no image, or one without pixels
  SKTextRecognitionNoModelError = 2,     // the language data could not be loaded
  SKTextRecognitionFailedError = 3,      // the engine gave up on the image
};

class SKTextRecognizer {
 public:
  using Completion = std::function<void(Result<std::string> text)>;
  virtual ~SKTextRecognizer() = default;
  // Recognises the text of `image` (drawn upright for its orientation) and calls `completion` on
  // the main queue with the whole text, lines separated by "\n", or an error.
  virtual void processImage(UIImagePtr image, Completion completion) = 0;
  // As processImage, with the image made by `load` (decoding every page on the caller's thread
  // first would hold back each page behind the ones before it). `load` may run on any thread; an
  // empty result is answered as a missing image is. The base class calls it at once, here.
  using ImageLoader = std::function<UIImagePtr()>;
  virtual void processImageFromLoader(ImageLoader load, Completion completion) {
    processImage(load ? load() : nullptr, std::move(completion));
  }
};
using SKTextRecognizerPtr = std::shared_ptr<SKTextRecognizer>;

class SKTesseractTextRecognizer : public SKTextRecognizer,
                                  public std::enable_shared_from_this<SKTesseractTextRecognizer> {
 public:
  // `maximumConcurrent` ≤ 0: the number of cores the process may run on (its affinity mask). `language` names the traineddata file;
  // `dataPath` its folder ("" : $TESSDATA_PREFIX, else Debian's folder).
  static std::shared_ptr<SKTesseractTextRecognizer> make(int maximumConcurrent = 0, std::string language = "eng",
                                                         std::string dataPath = "");
  ~SKTesseractTextRecognizer() override;

  void processImage(UIImagePtr image, Completion completion) override;
  // Makes the image on the worker that reads it.
  void processImageFromLoader(ImageLoader load, Completion completion) override;
  // Recognises on the calling thread (for workers and benchmarks); thread-safe.
  Result<std::string> recognizeSynchronously(const UIImage& image);

  int maximumConcurrentRecognitions() const { return maximum_; }
  // The most recognitions that ever ran at once (for tests and benchmarks).
  int peakConcurrentRecognitions() const;
  // The folder the language data is read from.
  const std::string& dataPath() const { return dataPath_; }

 private:
  struct Engine;
  struct Job {
    UIImagePtr image;
    ImageLoader load;  // when set, makes the image on the worker
    Completion completion;
  };
  void enqueue(Job job);
  SKTesseractTextRecognizer(int maximum, std::string language, std::string dataPath);
  std::unique_ptr<Engine> takeEngine(std::optional<NSError>& error);
  void returnEngine(std::unique_ptr<Engine> engine);
  void drain();

  const int maximum_;
  const std::string language_;
  const std::string dataPath_;
  mutable std::mutex mutex_;  // guards everything below
  std::deque<Job> jobs_;
  std::vector<std::unique_ptr<Engine>> idle_;
  int running_ = 0;
  int peak_ = 0;
};
