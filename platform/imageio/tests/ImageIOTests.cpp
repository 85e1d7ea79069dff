#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/imageio/ImageIO.h"

namespace fs = std::filesystem;

namespace {

// Four flat quadrants (red TL, green TR, blue BL, white BR) survive JPEG well and show any turn.
BitmapPtr quadrants(int w, int h, BitmapFormat f = BitmapFormat::kRGBX) {
  auto b = *Bitmap::create(w, h, f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2, bottom = y >= h / 2;
      uint32_t c = !bottom ? (right ? 0x00ff00ffu : 0xff0000ffu) : (right ? 0xffffffffu : 0x0000ffffu);
      b->setPixel(x, y, c);
    }
  return b;
}

// The quadrant colour nearest to a pixel: 'r', 'g', 'b' or 'w'.
char colourAt(const Bitmap& b, int x, int y) {
  const uint32_t p = b.pixel(x, y);
  const int r = int(SKRed(p)), g = int(SKGreen(p)), bl = int(SKBlue(p));
  if (r > 200 && g > 200 && bl > 200) return 'w';
  if (r > 200) return 'r';
  if (g > 200) return 'g';
  if (bl > 200) return 'b';
  return '?';
}

std::string corners(const Bitmap& b) {
  const int w = b.width(), h = b.height();
  return {colourAt(b, 2, 2), colourAt(b, w - 3, 2), colourAt(b, 2, h - 3), colourAt(b, w - 3, h - 3)};
}

class ImageIO : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "imageioXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  fs::path dir_;
};

}  // namespace

TEST_F(ImageIO, PngRoundTripIsExactForEveryFormat) {
  for (BitmapFormat f : {BitmapFormat::kRGBX, BitmapFormat::kRGBA, BitmapFormat::kGray}) {
    auto b = *Bitmap::create(5, 3, f);
    for (int i = 0; i < 15; ++i) {
      const uint32_t v = uint32_t(i * 17);
      b->data()[i] = f == BitmapFormat::kGray ? SKComposeRGBA(v, v, v, 255)
                     : f == BitmapFormat::kRGBA ? SKComposeRGBA(v, 255 - v, v / 2, uint32_t(i * 10))
                                                : SKComposeRGBA(v, 255 - v, v / 2, 255);
    }
    auto png = SKEncodePNG(*b);
    ASSERT_TRUE(png.ok());
    auto back = SKDecodeImage(png->data(), png->size());
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ((*back)->format(), f);
    for (int i = 0; i < 15; ++i) EXPECT_EQ((*back)->data()[i], b->data()[i]) << int(f) << " word " << i;
  }
}

TEST_F(ImageIO, JpegRoundTripKeepsThePictureAndTheOrientation) {
  auto img = UIImage::imageWithCGImage(quadrants(64, 48), 1, UIImageOrientationRight);
  auto jpeg = UIImageJPEGRepresentation(*img, 0.85);
  ASSERT_TRUE(jpeg.ok());
  auto back = UIImageWithData(*jpeg);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ((*back)->imageOrientation(), UIImageOrientationRight);
  EXPECT_EQ(corners(*(*back)->CGImage()), "rgbw");
  // A grey bitmap is written with one channel and read back grey.
  auto grey = *Bitmap::create(16, 16, BitmapFormat::kGray);
  auto gj = SKEncodeJPEG(*grey, 0.5);
  ASSERT_TRUE(gj.ok());
  EXPECT_EQ((*SKDecodeImage(gj->data(), gj->size()))->format(), BitmapFormat::kGray);
}

TEST_F(ImageIO, FormatComesFromTheBytesNotTheName) {
  write("picture.jpg", *SKEncodePNG(*quadrants(8, 8)));
  auto src = CGImageSource::createWithPath(path("picture.jpg"));
  ASSERT_TRUE(src.ok());
  EXPECT_EQ((*src)->format(), SKImageFormat::kPNG);
  write("notes.png", {'h', 'e', 'l', 'l', 'o'});
  auto bad = CGImageSource::createWithPath(path("notes.png"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, SKImageIOUnknownFormat);
}

TEST_F(ImageIO, BrokenFilesAreErrorsNotPictures) {
  auto jpeg = *SKEncodeJPEG(*quadrants(64, 64), 0.9);
  auto png = *SKEncodePNG(*quadrants(64, 64));
  std::vector<uint8_t> jpegGarbled = jpeg;
  for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 40; ++i) jpegGarbled[i] = 0xff;
  std::vector<uint8_t> pngFlipped = png;
  pngFlipped[png.size() / 2] ^= 0x55;  // CRC no longer matches
  struct Case { const char* name; std::vector<uint8_t> bytes; } cases[] = {
      {"truncated jpeg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3))},
      {"garbled jpeg", jpegGarbled},
      {"jpeg header only", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 4)},
      {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2))},
      {"corrupt png", pngFlipped},
  };
  for (const auto& c : cases) {
    auto r = SKDecodeImage(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, SKImageIOCorrupt) << c.name << ": " << r.error().message;
  }
  auto missing = UIImageWithContentsOfFile(path("none.jpg"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, SKImageIOUnreadable);
}

TEST_F(ImageIO, OverLargeHeadersAreRefusedBeforeDecoding) {
  auto jpeg = *SKEncodeJPEG(*quadrants(16, 16), 0.9);
  // Patch the frame header (FF C0, length, precision, height, width) to 20000 × 20000.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      jpeg[i + 5] = 0x4e, jpeg[i + 6] = 0x20, jpeg[i + 7] = 0x4e, jpeg[i + 8] = 0x20;
      break;
    }
  }
  auto src = CGImageSource::createWithData(jpeg);
  ASSERT_FALSE(src.ok());
  EXPECT_EQ(src.error().code, SKImageIOTooLarge);
}

// A file's EXIF orientation outside 1–8 is the writer's mistake, not a broken picture: the image
// opens as stored ("up").
TEST_F(ImageIO, ExifOrientationOutsideTheEightReadsAsUp) {
  for (int tag : {0, 9, 255}) {
    auto jpeg = *SKEncodeJPEG(*quadrants(16, 12), 0.9, 3);  // EXIF 6
    bool patched = false;
    for (size_t i = 0; i + 10 < jpeg.size() && !patched; ++i) {
      if (jpeg[i] == 0x12 && jpeg[i + 1] == 0x01 && jpeg[i + 2] == 3 && jpeg[i + 8] == 6) jpeg[i + 8] = tag, patched = true;
    }
    ASSERT_TRUE(patched);
    auto src = CGImageSource::createWithData(jpeg);
    ASSERT_TRUE(src.ok()) << tag << ": " << src.error().message;
    EXPECT_EQ((*src)->orientation(), UIImageOrientationUp) << tag;
    auto image = UIImageWithData(jpeg);
    ASSERT_TRUE(image.ok()) << tag;
    EXPECT_EQ((*image)->imageOrientation(), UIImageOrientationUp) << tag;
    EXPECT_EQ((*image)->size().width, 16) << tag;
  }
}

TEST_F(ImageIO, ThumbnailIsReducedAndTurnedUprightByExif) {
  // Stored 400 × 300 with orientation right: upright it is 300 × 400 turned clockwise.
  write("photo.jpg", *SKEncodeJPEG(*quadrants(400, 300), 0.9, UIImageOrientationRight));
  auto src = *CGImageSource::createWithPath(path("photo.jpg"));
  EXPECT_EQ(src->orientation(), UIImageOrientationRight);
  auto thumb = src->createThumbnail({.maxPixelSize = 100, .withTransform = true});
  ASSERT_TRUE(thumb.ok());
  EXPECT_EQ((*thumb)->width(), 75);
  EXPECT_EQ((*thumb)->height(), 100);
  // Clockwise turn: bottom-left (blue) comes to the top-left.
  EXPECT_EQ(corners(**thumb), "brwg");
  auto stored = src->createThumbnail({.maxPixelSize = 100});
  EXPECT_EQ((*stored)->width(), 100);
  EXPECT_EQ(corners(**stored), "rgbw");
  // Never enlarged.
  EXPECT_EQ((*src->createThumbnail({.maxPixelSize = 5000}))->width(), 400);
}

TEST_F(ImageIO, ScaledJpegDecodeRoundsUp) {
  auto src = *CGImageSource::createWithData(*SKEncodeJPEG(*quadrants(101, 50), 0.9));
  auto quarter = src->createImageScaled(4);
  ASSERT_TRUE(quarter.ok());
  EXPECT_EQ((*quarter)->width(), 26);
  EXPECT_EQ((*quarter)->height(), 13);
  EXPECT_FALSE(src->createImageScaled(3).ok());
}

TEST_F(ImageIO, AtomicWriteReplacesWholeOrNotAtAll) {
  const std::string target = path("out.bin");
  const uint8_t a[] = {1, 2, 3};
  ASSERT_TRUE(SKWriteFileAtomically(target, a, 3).ok());
  const uint8_t b[] = {9};
  ASSERT_TRUE(SKWriteFileAtomically(target, b, 1).ok());
  EXPECT_EQ(*SKReadFile(target), std::vector<uint8_t>{9});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temp left
  auto r = SKWriteFileAtomically(path("missing/out.bin"), a, 3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, SKImageIOWriteFailed);
}
