#include "platform/textrecognition/SKTextRecognizer.h"

#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/base/Log.h"
#include "platform/base/SKRuntimeLibrary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/Pix.h"

namespace {

constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";

std::string defaultDataPath() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  return kDebianTessdata;
}

// The picture upright: a quarter or half turn for the turned orientations (mirrored ones are
// read as their unmirrored turn: text in a mirror is not text anyway).
PixPtr uprightPix(const UIImage& image, std::optional<NSError>& error) {
  auto wrapped = pixFromBitmap(image.CGImage());
  if (!wrapped) {
    error = NSError(kSKTextRecognitionErrorDomain, SKTextRecognitionNoImageError, wrapped.error().message);
    return nullptr;
  }
  int quads = 0;
  switch (image.imageOrientation()) {
    case UIImageOrientationDown:
    case UIImageOrientationDownMirrored: quads = 2; break;
    case UIImageOrientationLeft:
    case UIImageOrientationLeftMirrored: quads = 3; break;
    case UIImageOrientationRight:
    case UIImageOrientationRightMirrored: quads = 1; break;
    default: break;
  }
  // A copy either way: the wrapped PIX must not outlive the recognition's own use of it.
  PixPtr upright = SKAdoptPix(quads ? pixRotateOrth(wrapped->get(), quads) : pixCopy(nullptr, wrapped->get()));
  if (!upright) error = NSError(kSKTextRecognitionErrorDomain, SKTextRecognitionNoImageError, "the image could not be read");
  return upright;
}

}  // namespace

// Tesseract's own reports ("Estimating resolution as 150", "WARNING! LEAK!" when its caches are
// torn down at exit) all pass through this one function of its library, which it calls through
// the dynamic linker. Ours is found first, so they reach the log at debug level instead of the
// terminal, and our own standard-error messages are left alone.
namespace tesseract {
__attribute__((visibility("default"))) void tprintf(const char* format, ...);
__attribute__((visibility("default"))) void tprintf(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length <= 0) return;
  std::string_view text(buffer, std::min(static_cast<size_t>(length), sizeof buffer - 1));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // The logger may already be gone when Tesseract's caches are destroyed at exit.
  if (!text.empty() && spdlog::default_logger_raw()) SK_LOG_DEBUG("tesseract: {}", text);
}
}  // namespace tesseract

namespace {

// Tesseract is opened by the first recognition, not linked: with what it brings (among others
// libcurl and its TLS, Kerberos and LDAP libraries) it made up a large part of every start of
// the program, and only the text recognition uses it.
constexpr const char* kTesseractLibrary = "libtesseract.so.5";

struct TesseractLibrary {
  decltype(&::TessBaseAPICreate) create = nullptr;
  decltype(&::TessBaseAPIDelete) destroy = nullptr;
  decltype(&::TessBaseAPIInit2) init = nullptr;
  decltype(&::TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
  decltype(&::TessBaseAPISetImage2) setImage = nullptr;
  decltype(&::TessBaseAPIGetUTF8Text) getUTF8Text = nullptr;
  decltype(&::TessDeleteText) deleteText = nullptr;
  decltype(&::TessBaseAPIClear) clear = nullptr;
  std::string failure;  // why it could not be opened; empty once every function is found
};

// The cores this process may run on: its affinity mask (as `taskset` or a container sets it),
// which can be fewer than the machine has.
int availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Every engine runs its networks on OpenMP threads of its own (four for some layers), so eight
// engines on eight cores ran 32 threads and a busy machine stalled them for minutes. libgomp
// reads its thread limit from OMP_THREAD_LIMIT once, when it is loaded, and it comes only with
// Tesseract: set before the library is opened, the limit holds every engine to its share of the
// cores. A limit the user set is theirs to keep.
void limitOpenMPThreads(int threadsPerEngine) {
  if (std::getenv("OMP_THREAD_LIMIT")) return;
  if (void* loaded = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
    ::dlclose(loaded);
    SK_LOG_WARN("OpenMP was loaded before text recognition; its engines keep OpenMP's own thread count");
    return;
  }
  // Set when the first recogniser is made (on the thread that makes it, before any worker of
  // ours runs), read when the first recognition opens the library.
  ::setenv("OMP_THREAD_LIMIT", std::to_string(std::max(1, threadsPerEngine)).c_str(), 0);
}

// Opened once, never closed (a recognition may still run as the process exits).
const TesseractLibrary& tesseractLibrary() {
  static const TesseractLibrary* library = [] {
    auto* loaded = new TesseractLibrary;
    SKRuntimeLibrary tesseract(kTesseractLibrary, "text recognition");
    tesseract.find(loaded->create, "TessBaseAPICreate");
    tesseract.find(loaded->destroy, "TessBaseAPIDelete");
    tesseract.find(loaded->init, "TessBaseAPIInit2");
    tesseract.find(loaded->setPageSegMode, "TessBaseAPISetPageSegMode");
    tesseract.find(loaded->setImage, "TessBaseAPISetImage2");
    tesseract.find(loaded->getUTF8Text, "TessBaseAPIGetUTF8Text");
    tesseract.find(loaded->deleteText, "TessDeleteText");
    tesseract.find(loaded->clear, "TessBaseAPIClear");
    loaded->failure = tesseract.failure();
    return loaded;
  }();
  return *library;
}

}  // namespace

struct SKTesseractTextRecognizer::Engine {
  explicit Engine(const TesseractLibrary& library) : tesseract(library), api(library.create()) {}
  ~Engine() {
    if (api) tesseract.destroy(api);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  const TesseractLibrary& tesseract;
  TessBaseAPI* api;
};

std::shared_ptr<SKTesseractTextRecognizer> SKTesseractTextRecognizer::make(int maximumConcurrent, std::string language,
                                                                          std::string dataPath) {
  if (maximumConcurrent <= 0) maximumConcurrent = availableCores();
  if (dataPath.empty()) dataPath = defaultDataPath();
  // The first recogniser sets the OpenMP threads per engine for the whole process.
  static std::once_flag limited;
  std::call_once(limited, [maximumConcurrent] { limitOpenMPThreads(availableCores() / maximumConcurrent); });
  return std::shared_ptr<SKTesseractTextRecognizer>(
      new SKTesseractTextRecognizer(maximumConcurrent, std::move(language), std::move(dataPath)));
}

SKTesseractTextRecognizer::SKTesseractTextRecognizer(int maximum, std::string language, std::string dataPath)
    : maximum_(maximum), language_(std::move(language)), dataPath_(std::move(dataPath)) {}

SKTesseractTextRecognizer::~SKTesseractTextRecognizer() = default;

int SKTesseractTextRecognizer::peakConcurrentRecognitions() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

std::unique_ptr<SKTesseractTextRecognizer::Engine> SKTesseractTextRecognizer::takeEngine(std::optional<NSError>& error) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto engine = std::move(idle_.back());
      idle_.pop_back();
      return engine;
    }
  }
  const TesseractLibrary& tesseract = tesseractLibrary();
  if (!tesseract.failure.empty()) {
    error = NSError(kSKTextRecognitionErrorDomain, SKTextRecognitionNoModelError, tesseract.failure);
    return nullptr;
  }
  auto engine = std::make_unique<Engine>(tesseract);
  if (!engine->api || tesseract.init(engine->api, dataPath_.c_str(), language_.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    error = NSError(kSKTextRecognitionErrorDomain, SKTextRecognitionNoModelError,
                    "the text recognition data \"" + language_ + "\" could not be loaded from " + dataPath_);
    return nullptr;
  }
  // Pages are whole documents: let Tesseract find the columns and blocks itself.
  tesseract.setPageSegMode(engine->api, tesseract::PSM_AUTO);
  return engine;
}

void SKTesseractTextRecognizer::returnEngine(std::unique_ptr<Engine> engine) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(engine));
}

Result<std::string> SKTesseractTextRecognizer::recognizeSynchronously(const UIImage& image) {
  std::optional<NSError> error;
  if (!image.CGImage()) return NSError(kSKTextRecognitionErrorDomain, SKTextRecognitionNoImageError, "there is no image");
  PixPtr pix = uprightPix(image, error);
  if (!pix) return *error;
  auto engine = takeEngine(error);
  if (!engine) return *error;
  const TesseractLibrary& tesseract = engine->tesseract;
  tesseract.setImage(engine->api, pix.get());
  char* text = tesseract.getUTF8Text(engine->api);
  tesseract.clear(engine->api);
  returnEngine(std::move(engine));
  if (!text) return NSError(kSKTextRecognitionErrorDomain, SKTextRecognitionFailedError, "the text could not be recognised");
  std::string out(text);
  tesseract.deleteText(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void SKTesseractTextRecognizer::processImage(UIImagePtr image, Completion completion) {
  enqueue({std::move(image), nullptr, std::move(completion)});
}

void SKTesseractTextRecognizer::processImageFromLoader(ImageLoader load, Completion completion) {
  enqueue({nullptr, std::move(load), std::move(completion)});
}

void SKTesseractTextRecognizer::enqueue(Job job) {
  bool startWorker = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (running_ < maximum_) {
      ++running_;
      peak_ = std::max(peak_, running_);
      startWorker = true;
    }
  }
  if (!startWorker) return;
  auto self = shared_from_this();
  DispatchQueue::global()->async([self] { self->drain(); });
}

// One worker: takes pages until none wait. At most `maximum_` workers exist, so at most that
// many engines are busy; a worker never waits for another.
void SKTesseractTextRecognizer::drain() {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) {
        --running_;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.load) job.image = job.load();
    Result<std::string> result = job.image
                                     ? recognizeSynchronously(*job.image)
                                     : Result<std::string>(NSError(kSKTextRecognitionErrorDomain,
                                                                   SKTextRecognitionNoImageError, "there is no image"));
    if (job.completion)
      DispatchQueue::main()->async([completion = std::move(job.completion), result = std::move(result)]() mutable {
        completion(std::move(result));
      });
  }
}
