// Tests of the learned page segmenter: reading the shipped network and refusing broken ones, the
// page's quadrilateral read from a mask, and the still-image detection built on both.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/base/SKRuntimeLibrary.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/LoadedLibraries.h"
#include "platform/vision/SKPageNetwork.h"
#include "platform/vision/SKPageSegmenter.h"

namespace fs = std::filesystem;

namespace {

using Quad = std::array<cv::Point2d, 4>;

const fs::path kSource = SKANVO_SOURCE_DIR;
const fs::path kModel = kSource / "resources" / "SKPageSegmenter.onnx";

BitmapPtr toBitmap(const cv::Mat& bgr) {
  auto bm = *Bitmap::create(bgr.cols, bgr.rows);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b v = bgr.at<cv::Vec3b>(y, x);
      bm->setPixel(x, y, SKComposeRGBA(v[2], v[1], v[0], 255));
    }
  return bm;
}

// Intersection over union of two convex quadrilaterals.
double iou(const Quad& a, const std::array<CGPoint, 4>& b) {
  std::vector<cv::Point2f> pa, pb, both;
  for (const auto& p : a) pa.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  for (const auto& p : b) pb.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  const double inter = cv::intersectConvexConvex(pa, pb, both);
  return inter / (cv::contourArea(pa) + cv::contourArea(pb) - inter);
}

// A soft probability map of side `size` marking `quad` (picture pixels of a `width` × `height`
// picture stretched to the map), as a network answers: about 1 inside, 0 outside, in between at
// the sides.
std::vector<float> maskOf(const Quad& quad, int width, int height, int size = 64) {
  constexpr int kFine = 8;
  cv::Mat fine = cv::Mat::zeros(size * kFine, size * kFine, CV_32F), map;
  std::vector<cv::Point> poly;
  for (const auto& p : quad)
    poly.emplace_back(cvRound((p.x + 0.5) * size * kFine / width * 16), cvRound((p.y + 0.5) * size * kFine / height * 16));
  cv::fillConvexPoly(fine, poly, cv::Scalar(1.0), cv::LINE_8, 4);
  cv::resize(fine, map, cv::Size(size, size), 0, 0, cv::INTER_AREA);
  return std::vector<float>(map.begin<float>(), map.end<float>());
}

BitmapPtr fixture(const char* name) {
  auto source = CGImageSource::createWithPath((kSource / "platform" / "vision" / "tests" / "fixtures" / name).string());
  if (!source) return nullptr;
  auto picture = (*source)->createImage();
  return picture ? *picture : nullptr;
}

// Corners in unit coordinates of `picture` (origin top left) to its pixel centres.
Quad inPixels(const std::array<cv::Point2d, 4>& unit, const Bitmap& picture) {
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = {unit[i].x * picture.width() - 0.5, unit[i].y * picture.height() - 0.5};
  return q;
}

// A generated photo among the fixtures and its page's true corners, in unit coordinates of the
// upright photo.
struct Photo {
  const char* file;
  std::array<cv::Point2d, 4> unit;
};

// The still path finds one page over `picture` that overlaps `truth` by more than `least`.
void expectStillPage(const Bitmap& picture, const Quad& truth, const SKPageSegmenter* segmenter, double least,
                     const char* file, const SKCornerRefiner* refiner = nullptr) {
  auto still = SKDetectPagesLearned(picture, SKStillImageSettings(), segmenter, refiner);
  ASSERT_EQ(still.size(), 1u) << file;
  EXPECT_GT(iou(truth, still.front().corners), least) << file;
}

// The fixture `name` at the corner editor's size, upright, as it reads the file.
BitmapPtr asTheEditorReadsIt(const char* name) {
  auto source = CGImageSource::createWithPath((kSource / "platform" / "vision" / "tests" / "fixtures" / name).string());
  if (!source) return nullptr;
  auto thumbnail = (*source)->createThumbnail({1600, true, false});
  return thumbnail ? *thumbnail : nullptr;
}

std::shared_ptr<SKPageSegmenter> shipped() {
  auto loaded = SKPageSegmenter::load(kModel.string());
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
  return loaded ? *loaded : nullptr;
}

std::shared_ptr<SKCornerRefiner> shippedRefiner() {
  auto loaded = SKCornerRefiner::load((kSource / "resources" / "SKCornerRefiner.onnx").string());
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
  return loaded ? *loaded : nullptr;
}

}  // namespace

TEST(PageQuadFromMask, ReadsThePageOrNone) {
  constexpr int W = 1600, H = 1200;
  struct Case {
    const char* name;
    Quad page;
    bool found;
  } cases[] = {
      {"a turned page", {{{420, 180}, {1180, 260}, {1100, 1050}, {350, 960}}}, true},
      // The frame cuts off the page's top-right corner: its sides meet beyond the picture.
      {"a corner cut by the frame", {{{700, 200}, {1680, 260}, {1500, 1000}, {650, 900}}}, true},
      {"a long receipt", {{{700, 100}, {860, 110}, {840, 1100}, {690, 1090}}}, true},
      {"a card of 2 % of the picture", {{{100, 100}, {320, 100}, {320, 270}, {100, 270}}}, false},
      {"a page filling the picture", {{{-5, -5}, {W + 5, -5}, {W + 5, H + 5}, {-5, H + 5}}}, false},
  };
  for (const Case& c : cases) {
    double coverage = 0;
    auto q = SKPageQuadFromMask(maskOf(c.page, W, H), 64, W, H, 0.04, &coverage);
    ASSERT_EQ(q.has_value(), c.found) << c.name;
    if (!q) continue;
    EXPECT_GT(iou(c.page, *q), 0.97) << c.name;
    EXPECT_GT(coverage, 0.9) << c.name;
    // Top-left first, clockwise (y down).
    for (int i = 0; i < 4; ++i) EXPECT_LT(cv::norm(cv::Point2d((*q)[i].x, (*q)[i].y) - c.page[i]), 40) << c.name << " corner " << i;
  }
  EXPECT_FALSE(SKPageQuadFromMask(std::vector<float>(64 * 64, 0.0f), 64, W, H, 0.04));
  EXPECT_FALSE(SKPageQuadFromMask(std::vector<float>(10, 1.0f), 64, W, H, 0.04)) << "a map shorter than its side";
}

// The network's map of a receipt on a pile (a corner of the sheet under it is marked too, and the
// receipt's lower end is short and blurred): the four longest sides of the region's outline are
// the receipt's two long sides and the two round the sheet's corner, and the long sides meet far
// below the picture, where the region does not reach. A page runs on past the picture only where
// the frame cuts it.
TEST(PageQuadFromMask, SidesMeetBeyondThePictureOnlyWhereTheFrameCutsThePage) {
  std::ifstream in(kSource / "platform" / "vision" / "tests" / "fixtures" / "receipt-on-a-pile-map.pgm", std::ios::binary);
  std::string magic;
  int side = 0, height = 0, most = 0;
  in >> magic >> side >> height >> most;
  in.get();
  ASSERT_TRUE(in && magic == "P5" && side == height && most == 255);
  std::vector<float> map(static_cast<size_t>(side) * side);
  for (float& v : map) v = static_cast<float>(in.get()) / 255.0f;
  ASSERT_TRUE(in);
  constexpr int W = 1910, H = 1272;
  auto q = SKPageQuadFromMask(map, side, W, H, 0.04);
  ASSERT_TRUE(q);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE((*q)[i].x > -0.03 * W && (*q)[i].x < 1.03 * W && (*q)[i].y > -0.03 * H && (*q)[i].y < 1.03 * H)
        << "corner " << i << " at " << (*q)[i].x << ", " << (*q)[i].y;
  }
  const Quad receipt{{{0.236 * W, 0.553 * H}, {0.422 * W, 0.577 * H}, {0.310 * W, 0.985 * H}, {0.178 * W, 0.959 * H}}};
  EXPECT_GT(iou(receipt, *q), 0.5);
}

TEST(PageSegmenter, RefusesAMissingOrBrokenNetworkWithAClearError) {
  const fs::path dir = fs::temp_directory_path() / ("skanvo-segmenter-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path broken = dir / "broken.onnx";
  std::ofstream(broken) << "not a network";
  for (const fs::path& path : {dir / "missing.onnx", broken}) {
    auto loaded = SKPageSegmenter::load(path.string());
    ASSERT_FALSE(loaded) << path;
    EXPECT_EQ(loaded.error().domain, kSKPageSegmenterErrorDomain);
    EXPECT_EQ(loaded.error().code, SKPageSegmenterUnreadableModel);
    EXPECT_NE(loaded.error().message.find(path.string()), std::string::npos) << loaded.error().message;
  }
  fs::remove_all(dir);
}

// OpenCV's network code (and protobuf, which reads ONNX) is loaded by the first network read, not
// by every program that links the detectors. Checked in a process of its own, since other tests
// of this program read networks.
TEST(PageSegmenterDeathTest, TheNetworkCodeIsLoadedOnlyToReadANetwork) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto networkCodeLoaded = [] { return libraryLoaded("opencv_dnn"); };
  EXPECT_EXIT(
      {
        if (networkCodeLoaded()) std::_Exit(1);
        BitmapPtr picture = fixture("cluttered.jpg");
        (void)SKDetectPagesLearned(*picture, SKStillImageSettings(), nullptr);
        if (networkCodeLoaded()) std::_Exit(2);
        if (!SKPageSegmenter::load(kModel.string()) || !networkCodeLoaded()) std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Generated photos the line detector alone got wrong at the camera's size: a page among other
// rectangles on a cluttered desk, and a tall page over half the picture.
TEST(PageSegmenter, FindsThePageTheLineDetectorMisses) {
  auto segmenter = shipped();
  ASSERT_TRUE(segmenter);
  const Photo cases[] = {
      {"cluttered.jpg", {{{0.168, 0.517}, {0.719, 0.532}, {0.680, 0.909}, {0.152, 0.885}}}},
      {"filling.jpg", {{{0.113, 0.027}, {0.493, 0.059}, {0.465, 0.988}, {0.066, 0.929}}}},
  };
  for (const Photo& c : cases) {
    BitmapPtr picture = fixture(c.file);
    ASSERT_TRUE(picture) << c.file;
    const Quad truth = inPixels(c.unit, *picture);
    auto page = segmenter->findPage(*picture, 0.04);
    ASSERT_TRUE(page) << c.file;
    EXPECT_GT(iou(truth, page->corners), 0.9) << c.file;
    expectStillPage(*picture, truth, segmenter.get(), 0.9, c.file);
  }
}

TEST(PageSegmenter, ADeskWithoutAPageIsNone) {
  auto segmenter = shipped();
  ASSERT_TRUE(segmenter);
  // A wooden desk: a brown gradient with grain and noise.
  cv::Mat desk(600, 800, CV_8UC3);
  for (int y = 0; y < desk.rows; ++y)
    for (int x = 0; x < desk.cols; ++x) {
      const double grain = 12 * std::sin(y * 0.09 + 3 * std::sin(x * 0.004));
      desk.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(40 + grain), cv::saturate_cast<uchar>(80 + grain + x * 0.02),
                                           cv::saturate_cast<uchar>(130 + grain + x * 0.03));
    }
  cv::Mat noise(desk.size(), CV_8UC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(4));
  desk += noise;
  BitmapPtr picture = toBitmap(desk);
  EXPECT_FALSE(segmenter->findPage(*picture, 0.04));
  EXPECT_TRUE(SKDetectPagesLearned(*picture, SKStillImageSettings(), segmenter.get()).empty());
}

// Without a network the still image gets what the line detector finds.
TEST(PageSegmenter, WithoutANetworkTheLineDetectorAnswers) {
  BitmapPtr picture = fixture("cluttered.jpg");
  ASSERT_TRUE(picture);
  auto lines = SKDetectPages(*picture, SKStillImageSettings());
  auto alone = SKDetectPagesLearned(*picture, SKStillImageSettings(), nullptr);
  ASSERT_EQ(alone.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(alone[i].corners[k], lines[i].corners[k]);
}

// Photos where the line detector alone takes an outline that is not the page, and the still path
// must not:
// - a chart on the top sheet of a pile: the lines take one of the chart's bars, which the
//   network's region holds several times over; the network's outline is ragged (it is unsure of
//   the bars), but the page is the network's, not the bar;
// - a white page on a pale cloth beside a keyboard: the lines make outlines of the keyboard and
//   of clutter that score better than the page's faint border, and the network's own outline of
//   the page is too ragged to stand against them; its map marks the page, though, and choosing
//   among the lines' outlines by it gives the page with the lines' exact corners.
TEST(PageSegmenter, ThePageWinsOverOutlinesTheLinesAloneTake) {
  auto segmenter = shipped();
  ASSERT_TRUE(segmenter);
  struct Case {
    Photo photo;
    double least;  // overlap the still path must reach
  } cases[] = {
      {{"chart-on-pile.jpg", {{{0.073, 0.265}, {0.984, 0.249}, {0.913, 0.970}, {0.016, 0.898}}}}, 0.9},
      {{"page-beside-keyboard.jpg", {{{0.579, 0.116}, {0.988, 0.550}, {0.430, 0.680}, {0.013, 0.299}}}}, 0.97},
  };
  for (const Case& c : cases) {
    BitmapPtr picture = fixture(c.photo.file);
    ASSERT_TRUE(picture) << c.photo.file;
    const Quad truth = inPixels(c.photo.unit, *picture);
    auto lines = SKDetectPages(*picture, SKStillImageSettings());
    ASSERT_TRUE(lines.empty() || iou(truth, lines.front().corners) < 0.5)
        << c.photo.file << ": the line detector alone finds the page, so the photo shows nothing";
    expectStillPage(*picture, truth, segmenter.get(), c.least, c.photo.file);
  }
}

// Photos whose page the network does not mark (nothing at all, or a speck smaller than any
// page), while the lines find it: the lines' page stands. The map's silence used to count
// against every outline the lines made, and an empty region overruled them: the corner editor
// showed the whole picture.
// - a small page on a pale cloth, a twentieth of the photo;
// - a page of grey-green textured paper among cards, notes and a pencil on a tiled floor.
TEST(PageSegmenter, APageTheNetworkDoesNotMarkIsTheLines) {
  auto segmenter = shipped();
  ASSERT_TRUE(segmenter);
  const Photo cases[] = {
      {"small-page-on-pale-cloth.jpg", {{{0.058, 0.756}, {0.330, 0.753}, {0.317, 0.956}, {0.053, 0.938}}}},
      {"page-among-clutter.jpg", {{{0.496, 0.381}, {0.219, 0.915}, {0.040, 0.748}, {0.284, 0.201}}}},
  };
  for (const Photo& c : cases) {
    BitmapPtr thumbnail = asTheEditorReadsIt(c.file);
    ASSERT_TRUE(thumbnail) << c.file;
    const Bitmap& picture = *thumbnail;
    const Quad truth = inPixels(c.unit, picture);
    ASSERT_FALSE(segmenter->findPage(picture, 0.04)) << c.file << ": the network finds the page, so the photo shows nothing";
    auto lines = SKDetectPages(picture, SKStillImageSettings());
    ASSERT_FALSE(lines.empty()) << c.file;
    EXPECT_GT(iou(truth, lines.front().corners), 0.9) << c.file;
    expectStillPage(picture, truth, segmenter.get(), 0.9, c.file);
  }
}

// The top sheet of a pile or a stack, where the lines and the network both take an outline
// partly made of the sheets below (a page on forms; the top page of a stack of white pages): the
// corner refiner moves each corner to the top sheet's own.
TEST(PageSegmenter, TheCornerRefinerTakesTheTopSheet) {
  auto segmenter = shipped();
  ASSERT_TRUE(segmenter);
  auto refiner = shippedRefiner();
  ASSERT_TRUE(refiner);
  const Photo cases[] = {
      {"page-on-pile-of-forms.jpg", {{{0.610, 0.044}, {0.920, 0.303}, {0.691, 0.911}, {0.381, 0.639}}}},
      {"top-of-a-stack.jpg", {{{0.277, 0.218}, {0.890, 0.297}, {0.671, 0.795}, {0.084, 0.697}}}},
  };
  for (const Photo& c : cases) {
    BitmapPtr picture = asTheEditorReadsIt(c.file);
    ASSERT_TRUE(picture) << c.file;
    const Quad truth = inPixels(c.unit, *picture);
    auto unrefined = SKDetectPagesLearned(*picture, SKStillImageSettings(), segmenter.get());
    ASSERT_EQ(unrefined.size(), 1u) << c.file;
    ASSERT_LT(iou(truth, unrefined.front().corners), 0.9) << c.file << ": the page is found without the refiner, so the photo shows nothing";
    expectStillPage(*picture, truth, segmenter.get(), 0.97, c.file, refiner.get());
  }
}

// Pages that fill the photo, their print's boxes and bands clear: one with a shadow over a side,
// which the network leaves out of its region (still reaching every side of the picture), one whose
// box of print the lines take and the network's region agrees with. Neither is a page on a desk:
// the editor shows the whole picture.
TEST(PageSegmenter, APageFillingThePhotoIsTheWholePicture) {
  auto segmenter = shipped();
  ASSERT_TRUE(segmenter);
  for (const char* file : {"page-filling-the-frame-in-shadow.jpg", "form-filling-the-frame.jpg"}) {
    BitmapPtr picture = asTheEditorReadsIt(file);
    ASSERT_TRUE(picture) << file;
    EXPECT_TRUE(SKDetectPagesLearned(*picture, SKStillImageSettings(), segmenter.get()).empty()) << file;
  }
}

// The lines take the pile under a form (its outline has the clearer edges) and hardly agree with
// the network, which marks the form: the network's page stands.
TEST(PageSegmenter, TheNetworksPageStandsWhereTheLinesTookThePileUnderIt) {
  auto segmenter = shipped();
  ASSERT_TRUE(segmenter);
  auto refiner = shippedRefiner();
  ASSERT_TRUE(refiner);
  const Photo form{"form-on-a-pile-in-shadow.jpg", {{{0.798, 0.029}, {0.972, 0.538}, {0.580, 0.940}, {0.414, 0.466}}}};
  BitmapPtr picture = asTheEditorReadsIt(form.file);
  ASSERT_TRUE(picture);
  auto lines = SKDetectPages(*picture, SKStillImageSettings());
  ASSERT_FALSE(lines.empty());
  const Quad truth = inPixels(form.unit, *picture);
  ASSERT_LT(iou(truth, lines.front().corners), 0.8) << "the lines find the form, so the photo shows nothing";
  expectStillPage(*picture, truth, segmenter.get(), 0.95, form.file, refiner.get());
}

// Pages are detected on several workers at once (a scan of several files without corners), one
// network run at a time: a map answered to one caller must stay its own while the next caller
// runs the network. It was the network's output blob, and a run from another thread
// overwrote it before the first caller had read it, so that caller took another picture's page.
TEST(PageSegmenter, AMapAnsweredStaysTheCallersWhileTheNetworkRunsAgain) {
  using Read = SKPageNetworkStatus(const char*, SKPageNetwork**, std::string*);
  auto module = SKLoadModuleEntry<Read>(kSKPageNetworkModuleName, "the network module", kSKPageNetworkReadSymbol);
  ASSERT_TRUE(module.function) << module.failure;
  SKPageNetwork* read = nullptr;
  std::string error;
  ASSERT_EQ(module.function(kModel.c_str(), &read, &error), SKPageNetworkStatus::Done) << error;
  std::unique_ptr<SKPageNetwork> network(read);
  const int dims[] = {1, 3, 128, 128};
  cv::Mat first, second;
  ASSERT_EQ(network->forward(cv::Mat(4, dims, CV_32F, cv::Scalar(0.2)), first, error), SKPageNetworkStatus::Done) << error;
  const cv::Mat kept = first.clone();
  ASSERT_EQ(network->forward(cv::Mat(4, dims, CV_32F, cv::Scalar(0.9)), second, error), SKPageNetworkStatus::Done) << error;
  ASSERT_GT(cv::norm(kept, second, cv::NORM_INF), 1e-3) << "the two inputs should give different maps";
  EXPECT_EQ(cv::norm(kept, first, cv::NORM_INF), 0.0);
}

// A command can end while a page is still being detected on a worker thread: the process's end
// must neither free the network code's registries under a network being read or run, nor crash
// it. Networks are read and run without pause on two threads while the process ends; a handler
// registered first (so it runs after the libraries' own clean-up) holds the end open long enough
// for them to run into whatever was freed.
TEST(PageSegmenterDeathTest, TheProcessEndsCleanlyWhileANetworkRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
        auto picture = *Bitmap::create(640, 480);
        const std::string model = kModel.string();
        std::thread([model] {
          for (;;) (void)SKPageSegmenter::load(model);
        }).detach();
        std::thread([picture, model] {
          auto loaded = SKPageSegmenter::load(model);
          for (;;)
            if (loaded) (void)(*loaded)->probability(*picture);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}
