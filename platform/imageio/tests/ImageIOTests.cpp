#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>

#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/CmykJpeg.h"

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

// Four-ink files from print workflows read as the colours they show, at every decode scale.
TEST_F(ImageIO, CmykAndYcckJpegsReadAsTheirColours) {
  auto colour = [](int x, int y) -> uint32_t {
    if (y < 32) return x < 32 ? 0xff0000 : 0x00ff00;
    return x < 32 ? 0x0000ff : (x < 48 ? 0xffffff : 0x808040);
  };
  for (bool ycck : {false, true}) {
    const auto bytes = SKTestCmykJpeg(64, 64, colour, ycck);
    for (int denominator : {1, 2}) {
      auto decoded = SKJpegDecode(bytes.data(), bytes.size(), denominator);
      ASSERT_TRUE(decoded.ok()) << (ycck ? "YCCK: " : "CMYK: ") << decoded.error().message;
      const Bitmap& b = **decoded;
      ASSERT_EQ(b.width(), 64 / denominator);
      const int s = denominator;
      EXPECT_EQ(std::string({colourAt(b, 8 / s, 8 / s), colourAt(b, 56 / s, 8 / s), colourAt(b, 8 / s, 56 / s),
                             colourAt(b, 40 / s, 56 / s)}),
                "rgbw")
          << (ycck ? "YCCK" : "CMYK") << " 1/" << denominator;
      const uint32_t olive = b.pixel(58 / s, 58 / s);
      EXPECT_NEAR(int(SKRed(olive)), 0x80, 6);
      EXPECT_NEAR(int(SKGreen(olive)), 0x80, 6);
      EXPECT_NEAR(int(SKBlue(olive)), 0x40, 6);
    }
    // The same through the sniffing reader every caller uses.
    auto sniffed = SKDecodeImage(bytes.data(), bytes.size());
    ASSERT_TRUE(sniffed.ok()) << sniffed.error().message;
    EXPECT_EQ(colourAt(**sniffed, 8, 8), 'r');
  }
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

namespace {

// A grey progressive JPEG whose scan script refines each of the first `bands` AC coefficients
// in ten scans (one first scan at Al 9, then one per bit): 1 + 10 × bands scans in all.
std::vector<uint8_t> progressiveWithScans(int bands) {
  auto picture = quadrants(16, 16, BitmapFormat::kGray);
  std::vector<jpeg_scan_info> script;
  script.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k <= bands; ++k) {
    script.push_back({1, {0}, k, k, 0, 9});
    for (int al = 8; al >= 0; --al) script.push_back({1, {0}, k, k, al + 1, al});
  }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.scan_info = script.data();
  cinfo.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(16);
  while (cinfo.next_scanline < 16) {
    for (int x = 0; x < 16; ++x) row[size_t(x)] = uint8_t(SKRed(picture->pixel(x, int(cinfo.next_scanline))));
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace

TEST_F(ImageIO, ProgressiveJpegsPastTheScanLimitAreRefused) {
  auto within = progressiveWithScans(49);   // 491 scans
  auto beyond = progressiveWithScans(63);   // 631 scans
  auto fine = SKDecodeImage(within.data(), within.size());
  ASSERT_TRUE(fine.ok()) << fine.error().message;
  EXPECT_EQ((*fine)->width(), 16);
  auto refused = SKDecodeImage(beyond.data(), beyond.size());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, SKImageIOCorrupt);
  EXPECT_NE(refused.error().message.find("more than 500 scans"), std::string::npos) << refused.error().message;
}

// Image files are checked before they are read: anything but a regular file fails at once (a
// pipe without a writer would block a plain read for ever), and a file over the size cap is
// refused without reading it (a sparse file costs no disk but would fill the memory).
TEST_F(ImageIO, OnlyRegularFilesWithinTheSizeCapAreRead) {
  ASSERT_EQ(::mkfifo(path("pipe.jpg").c_str(), 0600), 0);
  fs::create_directory(path("folder.jpg"));
  {
    std::ofstream sparse(path("huge.jpg"), std::ios::binary);
  }
  fs::resize_file(path("huge.jpg"), kSKDefaultMaxImageFileBytes + 1);
  struct Case {
    std::string file;
    long code;
    const char* says;
  } cases[] = {
      {path("pipe.jpg"), SKImageIOUnreadable, "is a pipe"},
      {"/dev/zero", SKImageIOUnreadable, "is a device"},
      {path("folder.jpg"), SKImageIOUnreadable, "is a folder"},
      {path("huge.jpg"), SKImageIOTooLarge, "image.maxFileBytes"},
  };
  for (const auto& c : cases) {
    auto read = UIImageWithContentsOfFile(c.file);
    ASSERT_FALSE(read.ok()) << c.file;
    EXPECT_EQ(read.error().code, c.code) << c.file;
    EXPECT_NE(read.error().message.find(c.says), std::string::npos) << read.error().message;
  }

  // The cap comes from the configuration.
  auto jpeg = *SKEncodeJPEG(*quadrants(64, 64), 0.9);
  write("small.jpg", jpeg);
  ::setenv("SKANVO_IMAGE_MAXFILEBYTES", std::to_string(jpeg.size() - 1).c_str(), 1);
  auto capped = UIImageWithContentsOfFile(path("small.jpg"));
  ::setenv("SKANVO_IMAGE_MAXFILEBYTES", std::to_string(jpeg.size()).c_str(), 1);
  auto atCap = UIImageWithContentsOfFile(path("small.jpg"));
  ::unsetenv("SKANVO_IMAGE_MAXFILEBYTES");
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().code, SKImageIOTooLarge);
  EXPECT_TRUE(atCap.ok());
}

// Steps of one scan open the same photo at the same reduced scale; the second open decodes
// nothing, yet a changed file is never answered from what was kept of the old one, and a caller
// that paints on what it got changes nothing for the next.
TEST_F(ImageIO, ReducedDecodeIsKeptUntilTheFileChanges) {
  write("photo.jpg", *SKEncodeJPEG(*quadrants(64, 48), 0.9));
  auto first = (*CGImageSource::createWithPath(path("photo.jpg")))->createImageScaled(2);
  ASSERT_TRUE(first);
  EXPECT_EQ(corners(**first), "rgbw");
  (*first)->setPixel(2, 2, 0x000000ffu);  // the caller's own copy
  auto again = (*CGImageSource::createWithPath(path("photo.jpg")))->createImageScaled(2);
  ASSERT_TRUE(again);
  EXPECT_EQ(corners(**again), "rgbw");

  // The same name, other pixels (written through a new inode, as an atomic save does).
  auto turned = SKEncodeJPEG(*SKBitmapApplyOrientation(*quadrants(64, 48), UIImageOrientationDown).value(), 0.9);
  ASSERT_TRUE(SKWriteFileAtomically(path("photo.jpg"), turned->data(), turned->size()));
  auto changed = (*CGImageSource::createWithPath(path("photo.jpg")))->createImageScaled(2);
  ASSERT_TRUE(changed);
  EXPECT_EQ(corners(**changed), "wbgr");
}

// A thumbnail of a photo whose reduced decode was kept is reduced from the kept decode itself:
// the same pixels as from a fresh decode, turned upright as asked, and nothing a caller paints on
// its thumbnail reaches the kept decode or the next thumbnail.
TEST_F(ImageIO, ThumbnailFromAKeptDecodeIsTheFreshOne) {
  const auto turned = SKEncodeJPEG(*quadrants(160, 120), 0.9, UIImageOrientationRight);
  ASSERT_TRUE(turned);
  write("kept.jpg", *turned);
  auto fresh = (*CGImageSource::createWithData(*turned))->createThumbnail({50, true, false});  // nothing kept
  ASSERT_TRUE(fresh);
  auto source = *CGImageSource::createWithPath(path("kept.jpg"));
  ASSERT_TRUE(source->createImageScaled(source->scaleDenominatorForThumbnail(50)));  // now kept
  auto first = source->createThumbnail({50, true, false});
  ASSERT_TRUE(first);
  ASSERT_EQ((*first)->width(), (*fresh)->width());
  ASSERT_EQ((*first)->height(), (*fresh)->height());
  EXPECT_EQ(std::memcmp((*first)->data(), (*fresh)->data(), (*fresh)->byteCount()), 0);
  for (int y = 0; y < (*first)->height(); ++y)
    for (int x = 0; x < (*first)->width(); ++x) (*first)->setPixel(x, y, 0x000000ffu);
  auto again = source->createThumbnail({50, true, false});
  ASSERT_TRUE(again);
  EXPECT_EQ(std::memcmp((*again)->data(), (*fresh)->data(), (*fresh)->byteCount()), 0);
  // A thumbnail as large as the kept decode is a copy of it, not the decode itself.
  const int whole = std::max(source->pixelWidth(), source->pixelHeight()) / source->scaleDenominatorForThumbnail(50);
  auto full = source->createThumbnail({double(whole), false, false});
  ASSERT_TRUE(full);
  (*full)->setPixel(0, 0, 0x000000ffu);
  auto kept = source->createImageScaled(source->scaleDenominatorForThumbnail(50));
  ASSERT_TRUE(kept);
  EXPECT_NE((*kept)->pixel(0, 0), 0x000000ffu);
}

// A large picture is reduced in bands side by side; the bands' seams must not show: any band
// count gives the very pixels of a reduction in one piece, opaque or with alpha, for shrink
// factors that put one, two or three source rows under an output row.
TEST(AreaReduction, BandsGiveThePixelsOfOnePiece) {
  std::mt19937 noise(5);
  for (BitmapFormat format : {BitmapFormat::kRGBX, BitmapFormat::kRGBA}) {
    auto src = *Bitmap::create(301, 233, format);
    for (int y = 0; y < src->height(); ++y)
      for (int x = 0; x < src->width(); ++x) src->setPixel(x, y, static_cast<uint32_t>(noise()) | (format == BitmapFormat::kRGBX ? 0xffu : 0u));
    for (auto [dw, dh] : {std::pair{200, 155}, std::pair{120, 93}, std::pair{97, 41}}) {
      auto whole = SKBitmapScaleAreaInBands(*src, dw, dh, 1);
      ASSERT_TRUE(whole);
      for (int bands : {2, 3, 4, 7}) {
        auto banded = SKBitmapScaleAreaInBands(*src, dw, dh, bands);
        ASSERT_TRUE(banded);
        EXPECT_EQ(std::memcmp((*whole)->data(), (*banded)->data(), (*whole)->byteCount()), 0)
            << dw << "x" << dh << " in " << bands << " bands, alpha " << src->hasAlpha();
      }
    }
  }
}

// Opaque pictures are reduced four output pixels at a time; the picture with alpha goes the plain
// way, one channel at a time, and an alpha of 255 everywhere makes its sums those of the opaque
// picture. So the two must agree to the last bit, for widths that leave one to three pixels over
// a multiple of four and for shrink factors that put one to nine source pixels under an output.
TEST(AreaReduction, OpaquePicturesGiveThePixelsOfThePlainReduction) {
  std::mt19937 noise(11);
  auto opaque = *Bitmap::create(403, 157, BitmapFormat::kRGBX);
  auto withAlpha = *Bitmap::create(403, 157, BitmapFormat::kRGBA);
  for (int y = 0; y < opaque->height(); ++y) {
    for (int x = 0; x < opaque->width(); ++x) {
      const uint32_t word = static_cast<uint32_t>(noise()) | 0xffu;
      opaque->setPixel(x, y, word);
      withAlpha->setPixel(x, y, word);
    }
  }
  for (auto [dw, dh] : {std::pair{320, 125}, std::pair{201, 78}, std::pair{127, 50}, std::pair{46, 17},
                        std::pair{403, 157}, std::pair{600, 200}, std::pair{1, 1}}) {
    auto fast = SKBitmapScaleArea(*opaque, dw, dh);
    auto plain = SKBitmapScaleArea(*withAlpha, dw, dh);
    ASSERT_TRUE(fast && plain);
    EXPECT_EQ(std::memcmp((*fast)->data(), (*plain)->data(), (*fast)->byteCount()), 0) << dw << "x" << dh;
  }
}
