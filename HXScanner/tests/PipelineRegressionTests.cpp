// The whole-page pipeline (file → rectified page → enhanced page → full, display and preview
// JPEGs) must give exactly the pixels and bytes it gave when these figures were recorded; a
// faster path that changes one pixel fails here. The figures are FNV-1a hashes of the pictures'
// words and of the JPEG bytes, so they belong to the Debian releases of libjpeg-turbo, libpng
// and leptonica the project builds against: after an upgrade of one of them, check the pictures
// by eye and record the new figures (the failure message prints them).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "HXScanner/HXEnhanceImage.h"
#include "HXScanner/HXPaperSize.h"
#include "HXScanner/HXProcessImage.h"
#include "platform/imageio/ImageIO.h"

namespace fs = std::filesystem;

namespace {

uint64_t fnv(uint64_t h, const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t hashBitmap(const Bitmap& b) {
  const int32_t head[3] = {b.width(), b.height(), static_cast<int32_t>(b.format())};
  return fnv(fnv(14695981039346656037ull, head, sizeof head), b.data(), b.byteCount());
}

uint64_t hashBytes(const std::vector<uint8_t>& v) { return fnv(14695981039346656037ull, v.data(), v.size()); }

std::string hex(uint64_t v) {
  char s[19];
  snprintf(s, sizeof s, "0x%016llx", static_cast<unsigned long long>(v));
  return s;
}

// A photo-like picture made without any library randomness: a striped desk, a lit page inside
// `page` (unit corners) carrying lines of "text", and a little deterministic noise.
BitmapPtr makePhoto(int w, int h, const HXCorners& page, BitmapFormat format = BitmapFormat::kRGBX) {
  BitmapPtr bitmap = *Bitmap::create(w, h, format);
  uint32_t state = 12345;
  auto noise = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 28) - 8;
  };
  HXCorners px;
  for (int i = 0; i < 4; ++i) px[i] = CGPointMake(page[i].x * w, page[i].y * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool inside = true;
      for (int i = 0; i < 4 && inside; ++i) {
        const CGPoint a = px[i], b = px[(i + 1) % 4];
        inside = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) >= 0;
      }
      int r, g, b;
      if (inside) {
        const int light = 235 - 40 * x / w;
        const bool ink = (y / 14) % 3 == 0 && (x / 7) % 6 != 0 && (y % 14) > 4;
        r = g = b = ink ? 45 : light;
        if (ink && (x / 60) % 5 == 0) r = 180, g = 40, b = 40;  // a red stamp
      } else {
        r = 110 + static_cast<int>(20 * std::sin(x * 0.02)), g = 80, b = 60 + static_cast<int>(15 * std::cos(y * 0.03));
      }
      auto c = [&](int v) { return static_cast<uint32_t>(std::clamp(v + noise(), 0, 255)); };
      const uint32_t alpha = format == BitmapFormat::kRGBA ? static_cast<uint32_t>(255 - (x * 200) / w) : 255;
      bitmap->setPixel(x, y, SKComposeRGBA(c(r), c(g), c(b), alpha));
    }
  }
  return bitmap;
}

class PipelineRegression : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::path(::testing::TempDir()) / "pipeline-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(SKWriteFileAtomically(path, bytes.data(), bytes.size()));
    return path;
  }

  // The three JPEGs of a saved page: the full page at the scanner's default quality, then the
  // display and preview copies decoded reduced from the full file.
  std::vector<uint64_t> threeJPEGs(const Bitmap& page) {
    std::vector<uint64_t> out;
    auto full = SKEncodeJPEG(page, 0.3);
    if (!full) return {};
    out.push_back(hashBytes(*full));
    auto source = CGImageSource::createWithData(*full);
    if (!source) return {};
    for (double side : {1024.0, 512.0, 256.0}) {
      SKThumbnailOptions options;
      options.maxPixelSize = side;
      options.withTransform = true;
      auto copy = (*source)->createThumbnail(options);
      if (!copy) return {};
      out.push_back(hashBitmap(**copy));
      auto jpeg = SKEncodeJPEG(**copy, 0.3);
      if (!jpeg) return {};
      out.push_back(hashBytes(*jpeg));
    }
    return out;
  }

  fs::path dir_;
};

const HXCorners kSlanted = {CGPointMake(0.22, 0.08), CGPointMake(0.80, 0.12), CGPointMake(0.76, 0.93),
                            CGPointMake(0.18, 0.88)};
// Reaches past the left and top edges: the warp fills what lies outside the photo.
const HXCorners kPastTheEdge = {CGPointMake(-0.04, -0.02), CGPointMake(0.90, 0.05), CGPointMake(0.97, 0.99),
                                CGPointMake(0.03, 0.92)};
const HXCorners kWhole = {CGPointMake(0, 0), CGPointMake(1, 0), CGPointMake(1, 1), CGPointMake(0, 1)};

}  // namespace

TEST_F(PipelineRegression, PagesComeOutAsRecorded) {
  struct Case {
    const char* name;
    bool png;
    int orientation;  // stored in the JPEG's EXIF
    HXCorners corners;
    HXPaperSize paper;
    long ppi;
    std::vector<uint64_t> expected;  // rectified, document, then the three JPEGs
  } cases[] = {
      {"jpeg up, slanted, letter", false, UIImageOrientationUp, kSlanted, HXPaperSizeLetter, 100,
       {0x606f6284bcb7fcf4ull, 0xabbfd81377d1085bull, 0x7bb9d961f9bd4c08ull, 0x2dce3c9a7afa3aa9ull,
        0xa99b4ff534861693ull, 0x96aa967fb5a3a25dull, 0xa9660422c575ce77ull, 0x5b17da3eca07d081ull,
        0xab96ef7ee4094ddeull}},
      {"jpeg down, slanted, letter", false, UIImageOrientationDown, kSlanted, HXPaperSizeLetter, 100,
       {0xda28d5d1cbfad597ull, 0x85f4ba747d750f8cull, 0x0fcb2231c23c96dcull, 0xc21ba1339da54d43ull,
        0x09de239d40f9fde7ull, 0x79baf7e55dea6780ull, 0x8b93f493edc8b9cfull, 0x9f805cc93fa156a0ull,
        0x63cb37fea82f1176ull}},
      {"jpeg right, slanted, A4", false, UIImageOrientationRight, kSlanted, HXPaperSizeA4, 120,
       {0x7cac812e8f371633ull, 0x9835da1e36547a71ull, 0xe05e69c3b4c35063ull, 0xfaa538d320aaef8bull,
        0x414c2436356bf677ull, 0xc8c164d96aa8c2d0ull, 0x1568e0e8c792da2dull, 0xced90c9241b0eecdull,
        0xd57e2993e989c3c9ull}},
      {"jpeg left mirrored, slanted, auto", false, UIImageOrientationLeftMirrored, kSlanted, HXPaperSizeAuto, 100,
       {0x064ae696728dfa71ull, 0xd40261a36b20bf76ull, 0x768d680e8c8033bfull, 0xeeb08f7d4fb4ea7cull,
        0xb71b8399dd3942e1ull, 0x370b00a5ccb40296ull, 0xbfd5882b3efa66e7ull, 0xf832c2df838b20a1ull,
        0x3af28e93b39cd27dull}},
      {"jpeg up, past the edge, auto", false, UIImageOrientationUp, kPastTheEdge, HXPaperSizeAuto, 90,
       {0xad0653faa35eea77ull, 0xe6c89616116cb224ull, 0xe5522585659196c2ull, 0xc0f9ee9451c4f334ull,
        0x167c5df206542566ull, 0x0e9f392aebb704bcull, 0x890bf939633b76e2ull, 0xf5ff0766350305f9ull,
        0x27c1819e14fa60acull}},
      {"jpeg up, whole photo, letter", false, UIImageOrientationUp, kWhole, HXPaperSizeLetter, 100,
       {0x2fe081c7c7fd058full, 0xedd5c07d66ef73c7ull, 0x10134adabfb964d7ull, 0xfde78d4f29df846dull,
        0xc7c0e489e884874full, 0x39e6709cda0aaf82ull, 0xcf4788000e09a2a6ull, 0x079c4d8fccac65a1ull,
        0x5af2ce8b75e276f5ull}},
      {"png, slanted, letter", true, UIImageOrientationUp, kSlanted, HXPaperSizeLetter, 100,
       {0x85c351193feff0c9ull, 0x1cca59b1f1712290ull, 0xe00041458f630121ull, 0x9d98e4335c9233beull,
        0x91b3a6733d228efbull, 0x7617cffd35ed0bb7ull, 0x71b5f1e2832b8b95ull, 0x4d8989852ee534d0ull,
        0x60541e85af3144f9ull}},
      {"png, past the edge, legal", true, UIImageOrientationUp, kPastTheEdge, HXPaperSizeLegal, 80,
       {0xad81eada55f974c1ull, 0xf55664be6408fb65ull, 0xd86ad5c5daaf8960ull, 0x9e9e5cfff323e808ull,
        0x1943a7ac0eb5cfadull, 0xa528af75bb7a0de9ull, 0xaa09686279b3f1d4ull, 0x43c2e50c7e5025ceull,
        0x8f024f1fe540ee0eull}},
  };
  // The photo is made upright; a stored orientation is undone by storing the inverse turn.
  const BitmapPtr upright = makePhoto(1200, 900, kSlanted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    if (c.png) {
      path = write("photo.png", *SKEncodePNG(*upright));
    } else {
      // Stored so that turning it by `orientation` gives `upright` back.
      static const int inverse[8] = {0, 1, 3, 2, 4, 5, 6, 7};
      auto stored = SKBitmapApplyOrientation(*upright, inverse[c.orientation]);
      ASSERT_TRUE(stored);
      path = write("photo.jpg", *SKEncodeJPEG(**stored, 0.9, c.orientation));
    }
    auto rectified = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(URL::fileURLWithPath(path), c.paper,
                                                                            c.corners, c.ppi);
    ASSERT_TRUE(rectified);
    std::vector<uint64_t> actual = {hashBitmap(*(*rectified)->CGImage())};
    auto document = HXEnhanceImage(*rectified, HXProcessingOptionDocument, {100, 210});
    ASSERT_TRUE(document);
    actual.push_back(hashBitmap(*(*document)->CGImage()));
    for (uint64_t h : threeJPEGs(*(*document)->CGImage())) actual.push_back(h);
    std::string recorded;
    for (uint64_t h : actual) recorded += hex(h) + "ull, ";
    EXPECT_EQ(actual, c.expected) << "now: {" << recorded << "}";
  }
}

TEST_F(PipelineRegression, EveryOptionComesOutAsRecorded) {
  const BitmapPtr upright = makePhoto(1200, 900, kSlanted);
  const std::string path = write("photo.jpg", *SKEncodeJPEG(*upright, 0.9));
  auto rectified = HXProcessImage::rectifyImageForFilePaperSizeCornersPpi(URL::fileURLWithPath(path),
                                                                          HXPaperSizeLetter, kSlanted, 100);
  ASSERT_TRUE(rectified);
  const std::vector<uint64_t> expected = {
      0xabbfd81377d1085bull, 0x6225a9955725b0f4ull, 0x88c4969c44416400ull, 0x88c4969c44416400ull,
      0xb4266d3458f8529cull, 0xb4266d3458f8529cull, 0x95a50c0a2feb897bull, 0x3d2c610e361ccb0cull,
      0x7ecb1e8fe7d0e7f5ull, 0xfbc9152599bf306dull, 0x606f6284bcb7fcf4ull, 0x606f6284bcb7fcf4ull,
      0x95a50c0a2feb897bull, 0x3d2c610e361ccb0cull};
  std::vector<uint64_t> actual;
  std::string recorded;
  for (int option = HXProcessingOptionDocument; option <= HXProcessingOptionColor; ++option) {
    for (HXScanLevels levels : {HXScanLevels{100, 210}, HXScanLevels{60, 180}}) {
      auto enhanced = HXEnhanceImage(*rectified, option, levels);
      ASSERT_TRUE(enhanced) << option;
      actual.push_back(hashBitmap(*(*enhanced)->CGImage()));
      recorded += hex(actual.back()) + "ull, ";
    }
  }
  EXPECT_EQ(actual, expected) << "now: {" << recorded << "}";
}

// The reduced copies of pictures the page pipeline does not make itself: with alpha (PNG), grey
// (one-channel JPEG), stored turned, and asked for at sizes that need each decoder reduction.
TEST_F(PipelineRegression, ReducedCopiesComeOutAsRecorded) {
  const BitmapPtr rgba = makePhoto(700, 500, kSlanted, BitmapFormat::kRGBA);
  const BitmapPtr grey = makePhoto(640, 480, kSlanted, BitmapFormat::kGray);
  const std::vector<std::string> paths = {write("alpha.png", *SKEncodePNG(*rgba)),
                                          write("grey.jpg", *SKEncodeJPEG(*grey, 0.8)),
                                          write("turned.jpg", *SKEncodeJPEG(*rgba, 0.8, UIImageOrientationRight))};
  const std::vector<uint64_t> expected = {
      0x7dda3846779e3257ull, 0xfd6f0ffe386ab40full, 0x0f7e248ff7aec392ull, 0x0599774b155576f4ull,
      0x2823cb085a868dadull, 0x69190811f0b517a0ull, 0xc2ec19bc0327f402ull, 0x4d6dc671bba59483ull,
      0xd023ccae852495d7ull, 0x8df1e1ebfdc183b2ull, 0x1d3beb8c1c504dd4ull, 0x94213ef2700dcbf9ull,
      0xaef8131d5582e71cull, 0xacae236f0cc87744ull, 0x3086002932d3f88bull};
  std::vector<uint64_t> actual;
  std::string recorded;
  for (const std::string& path : paths) {
    auto source = CGImageSource::createWithPath(path);
    ASSERT_TRUE(source) << path;
    for (double side : {700.0, 333.0, 170.0, 61.0, 7.0}) {
      SKThumbnailOptions options;
      options.maxPixelSize = side;
      options.withTransform = true;
      auto copy = (*source)->createThumbnail(options);
      ASSERT_TRUE(copy) << path << " " << side;
      actual.push_back(hashBitmap(**copy));
      recorded += hex(actual.back()) + "ull, ";
    }
  }
  EXPECT_EQ(actual, expected) << "now: {" << recorded << "}";
}
