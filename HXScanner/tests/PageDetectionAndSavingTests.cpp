#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/HXProcessImage.h"
#include "HXScanner/HXSelectCornersViewController.h"
#include "HXScanner/tests/ScanFixtures.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 900, kHeight = 1200;

HXCorners unitCorners(const std::array<CGPoint, 4>& px, double w, double h) {
  HXCorners unit;
  for (int i = 0; i < 4; ++i) unit[i] = CGPointMake(px[i].x / w, px[i].y / h);
  return unit;
}

HXPageProcessingSettings settingsIn(const std::string& folder, HXProcessingOption option = HXProcessingOptionDocument) {
  HXPageProcessingSettings s;
  s.processingOption = option;
  s.levels = {100, 210};
  s.ppi = 100;
  s.jpegCompression = 0.5;
  s.previewSize = {512, 512};
  s.displaySize = {768, 1024};
  s.dims = {8.5, 11};
  s.uniqueDirectory = folder;
  return s;
}

}  // namespace

// Each EXIF orientation stores the pixels differently; the corners always describe the upright
// picture, top-left first.
TEST(CornerDetection, FindsThePageInEveryOrientation) {
  TempHome home;
  const auto truth = scanfixtures::standardCorners(kWidth, kHeight);
  BitmapPtr upright = scanfixtures::drawPageOnDesk(kWidth, kHeight, truth);
  const HXCorners expected = unitCorners(truth, kWidth, kHeight);
  for (long orientation = 0; orientation < 8; ++orientation) {
    fs::path file = home.scratch() / ("page-" + std::to_string(orientation) + ".jpg");
    scanfixtures::writeJPEGWithOrientation(*upright, orientation, file);
    auto corners = HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(
        URL::fileURLWithPath(file.string()), std::nullopt);
    ASSERT_TRUE(corners) << "orientation " << orientation;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR((*corners)[i].x, expected[i].x, 0.02) << "orientation " << orientation << " corner " << i;
      EXPECT_NEAR((*corners)[i].y, expected[i].y, 0.02) << "orientation " << orientation << " corner " << i;
    }
  }
}

// A page among other rectangles on a cluttered desk, in a generated photo: the line detector
// alone outlines another rectangle; the shipped page segmenter picks the page, whose sides are
// then fitted on the picture.
TEST(CornerDetection, FindsThePageAmongOtherRectangles) {
  const fs::path photo = fs::path(SKANVO_SOURCE_DIR) / "platform" / "vision" / "tests" / "fixtures" / "cluttered.jpg";
  const HXCorners truth = {{{0.168, 0.517}, {0.719, 0.532}, {0.680, 0.909}, {0.152, 0.885}}};
  auto corners = HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(
      URL::fileURLWithPath(photo.string()), std::nullopt);
  ASSERT_TRUE(corners);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR((*corners)[i].x, truth[i].x, 0.03) << "corner " << i;
    EXPECT_NEAR((*corners)[i].y, truth[i].y, 0.03) << "corner " << i;
  }
}

// The top sheet of a pile, in a generated photo (a page lying on forms): the lines and the
// segmenter take an outline partly made of the forms; the shipped corner refiner moves the
// corners to the page's.
TEST(CornerDetection, FindsTheTopSheetOfAPile) {
  const fs::path photo = fs::path(SKANVO_SOURCE_DIR) / "platform" / "vision" / "tests" / "fixtures" / "page-on-pile-of-forms.jpg";
  // In the editor's order (its own rule for the first corner).
  const HXCorners truth = {{{0.381, 0.639}, {0.610, 0.044}, {0.920, 0.303}, {0.691, 0.911}}};
  auto corners = HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(
      URL::fileURLWithPath(photo.string()), std::nullopt);
  ASSERT_TRUE(corners);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR((*corners)[i].x, truth[i].x, 0.01) << "corner " << i;
    EXPECT_NEAR((*corners)[i].y, truth[i].y, 0.01) << "corner " << i;
  }
}

TEST(CornerDetection, FallsBackToPreviewCornersThenToNothing) {
  TempHome home;
  BitmapPtr blank = Bitmap::create(400, 300).value();  // all black: no page
  fs::path file = home.scratch() / "blank.png";
  auto png = SKEncodePNG(*blank).value();
  ASSERT_TRUE(SKWriteFileAtomically(file.string(), png.data(), png.size()));
  const URL url = URL::fileURLWithPath(file.string());
  EXPECT_FALSE(HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(url, std::nullopt));
  // Fallback corners are re-ordered so the one nearest the origin comes first.
  HXCorners fallback = {{{0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}, {0.1, 0.1}}};
  auto corners = HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(url, fallback);
  ASSERT_TRUE(corners);
  EXPECT_EQ((*corners)[0], CGPointMake(0.1, 0.1));
  EXPECT_EQ((*corners)[1], CGPointMake(0.9, 0.1));
}

// A flat scan of a form: the page is the whole picture, so the boxes of the form are no page
// and the editor is told none (it then shows the whole picture).
TEST(CornerDetection, AFlatScanOfAFormFindsNoBox) {
  TempHome home;
  const int w = 600, h = 800;
  BitmapPtr scan = Bitmap::create(w, h).value();
  auto fill = [&](int x0, int y0, int x1, int y1, uint8_t level) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) scan->setPixel(x, y, SKComposeRGBA(level, level, level, 255));
  };
  auto box = [&](int x0, int y0, int x1, int y1) {
    fill(x0, y0, x1, y0 + 2, 30), fill(x0, y1 - 2, x1, y1, 30), fill(x0, y0, x0 + 2, y1, 30), fill(x1 - 2, y0, x1, y1, 30);
  };
  fill(0, 0, w, h, 246);
  box(15, 15, w - 15, h - 15);     // the form's frame, just inside the paper's edge
  fill(30, 40, w - 30, 100, 120);  // a header bar
  for (int row = 0; row < 8; ++row) box(200, 150 + row * 70, w - 30, 150 + row * 70 + 40);
  fs::path file = home.scratch() / "form.png";
  auto png = SKEncodePNG(*scan).value();
  ASSERT_TRUE(SKWriteFileAtomically(file.string(), png.data(), png.size()));
  EXPECT_FALSE(HXSelectCornersViewController::iOS10BugPatch_findCornersOfDocumentPreviewCorners(
      URL::fileURLWithPath(file.string()), std::nullopt));
}

TEST(PageSaving, WritesTheThreeCopiesAndTheResult) {
  TempHome home;
  const auto truth = scanfixtures::standardCorners(kWidth, kHeight);
  fs::path source = home.scratch() / "page.jpg";
  scanfixtures::writeJPEGWithOrientation(*scanfixtures::drawPageOnDesk(kWidth, kHeight, truth), 3, source);
  const fs::path folder = home.scratch() / "preview";
  fs::create_directories(folder);

  HXScannerItem item = HXScannerItem::withFile(URL::fileURLWithPath(source.string()));
  item.corners = unitCorners(truth, kWidth, kHeight);
  item.paperSize = HXPaperSizeA4;  // the page's own size does not count: every page gets dims
  auto result = HXDocumentResultsPreviewController::processPageWithSettings(item, settingsIn(folder.string()));
  ASSERT_TRUE(result) << result.error().message;

  const URL* full = result->at(HXDocumentScannerControllerEnhancedImage).asURL();
  const URL* preview = result->at(HXDocumentScannerControllerPreviewImage).asURL();
  const URL* display = result->at(HXDocumentScannerControllerDisplayImage).asURL();
  ASSERT_TRUE(full && preview && display);
  EXPECT_EQ(fs::path(full->path()).parent_path(), folder);
  EXPECT_EQ(fs::path(full->path()).filename().string().rfind("full-", 0), 0u);
  auto fullImage = UIImageWithContentsOfFile(full->path()).value();
  auto previewImage = UIImageWithContentsOfFile(preview->path()).value();
  // Letter-shaped output at 100 ppi: portrait, its long side no larger than 1100 pixels.
  EXPECT_LT(fullImage->size().width, fullImage->size().height);
  EXPECT_LE(std::max(previewImage->size().width, previewImage->size().height), 512);
  EXPECT_EQ(HXPageResultSizeValue(result->at(HXDocumentScannerControllerEnhancedDimensions)), CGSizeMake(8.5, 11));
  EXPECT_EQ(result->at(HXDocumentScannerControllerEnhancedOrientation).asInteger(), 0);
  EXPECT_EQ(*result->at(HXDocumentScannerControllerEnhancedUnits).asString(), "inches");
  EXPECT_EQ(*result->at(HXDocumentScannerControllerOriginalImage).asURL(), item.full);
  EXPECT_EQ(HXCornersFromPlist(result->at(HXDocumentScannerControllerCorners)), item.corners);
  EXPECT_EQ(result->count(HXDocumentScannerControllerOriginalOrientation), 0u);
}

TEST(PageSaving, AnUnreadablePageFailsAndLeavesNoFiles) {
  TempHome home;
  fs::path source = home.scratch() / "broken.jpg";
  std::ofstream(source) << "\xFF\xD8\xFF not really a JPEG";
  const fs::path folder = home.scratch() / "preview";
  fs::create_directories(folder);
  auto result = HXDocumentResultsPreviewController::processPageWithSettings(
      HXScannerItem::withFile(URL::fileURLWithPath(source.string())), settingsIn(folder.string()));
  EXPECT_FALSE(result);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(PageSaving, NoEnhancementSkipsTheDateStamp) {
  TempHome home;
  BitmapPtr grey = Bitmap::create(64, 48).value();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) grey->setPixel(x, y, scanfixtures::rgb(200, 200, 200));
  auto image = UIImage::imageWithCGImage(grey);
  HXPageProcessingSettings settings = settingsIn("", HXProcessingOptionNone);
  settings.dateStyle = 1;
  auto unchanged = HXDocumentResultsPreviewController::processImageWithSettings(image, settings);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, image);
  settings.processingOption = HXProcessingOptionPhoto;
  auto stamped = HXDocumentResultsPreviewController::processImageWithSettings(image, settings);
  ASSERT_TRUE(stamped);
  // The stamp is red ink at the top left, where the photo has none of its own.
  bool red = false;
  const Bitmap& bits = *(*stamped)->CGImage();
  for (int y = 0; y < 20 && !red; ++y)
    for (int x = 0; x < 40 && !red; ++x) {
      uint32_t p = bits.pixel(x, y);
      red = ((p >> 24) & 0xFF) > ((p >> 8) & 0xFF) + 40;
    }
  EXPECT_TRUE(red);
}

// The previewed page is saved from what the preview made in memory, with the bytes the full path
// writes; only a page with the same file, corners, size and resolution is taken from there, and
// its enhancement only while the option and levels are those it was made with.
TEST(PageSaving, ThePreviewedPageIsSavedFromMemoryAsTheFullPathWouldSaveIt) {
  TempHome home;
  const auto truth = scanfixtures::standardCorners(kWidth, kHeight);
  fs::path source = home.scratch() / "page.jpg";
  scanfixtures::writeJPEGWithOrientation(*scanfixtures::drawPageOnDesk(kWidth, kHeight, truth), 0, source);
  HXScannerItem item = HXScannerItem::withFile(URL::fileURLWithPath(source.string()));
  item.corners = unitCorners(truth, kWidth, kHeight);
  item.paperSize = HXPaperSizeLetter;

  auto saved = [&](const std::string& name, const HXPageProcessingSettings& settings) {
    const fs::path folder = home.scratch() / name;
    fs::create_directories(folder);
    HXPageProcessingSettings in = settings;
    in.uniqueDirectory = folder.string();
    auto result = HXDocumentResultsPreviewController::processPageWithSettings(item, in);
    EXPECT_TRUE(result) << name;
    return result ? SKReadFile(result->at(HXDocumentScannerControllerEnhancedImage).asURL()->path()).value()
                  : std::vector<uint8_t>();
  };
  const HXPageProcessingSettings plain = settingsIn("");
  auto kept = std::make_shared<HXRectifiedPage>();
  kept->file = item.full;
  kept->corners = *item.corners;
  kept->paperSize = HXPaperSizeLetter;
  kept->ppi = plain.ppi;
  kept->rectified = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(item.full, HXPaperSizeLetter,
                                                                           *item.corners, plain.ppi).value();
  // A marker in place of the real enhancement shows when the kept one is used.
  BitmapPtr white = Bitmap::create(kept->rectified->CGImage()->width(), kept->rectified->CGImage()->height()).value();
  for (int y = 0; y < white->height(); ++y)
    for (int x = 0; x < white->width(); ++x) white->setPixel(x, y, scanfixtures::rgb(255, 255, 255));
  kept->enhanced = UIImage::imageWithCGImage(white);
  kept->option = plain.processingOption;
  kept->levels = plain.levels;

  HXPageProcessingSettings withKept = plain;
  withKept.previewPage = kept;
  const auto marker = UIImageJPEGRepresentation(*kept->enhanced, plain.jpegCompression).value();
  EXPECT_EQ(saved("kept", withKept), marker);

  HXPageProcessingSettings otherOption = withKept;
  otherOption.processingOption = HXProcessingOptionColor;
  HXPageProcessingSettings colour = plain;
  colour.processingOption = HXProcessingOptionColor;
  EXPECT_EQ(saved("rectified-kept", otherOption), saved("colour", colour));

  auto elsewhere = std::make_shared<HXRectifiedPage>(*kept);
  elsewhere->corners[0].x += 0.01;
  HXPageProcessingSettings otherCorners = plain;
  otherCorners.previewPage = elsewhere;
  EXPECT_EQ(saved("other-corners", otherCorners), saved("plain", plain));
}
