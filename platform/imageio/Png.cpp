// platform/imageio/Png.cpp — PNG through libpng. libpng reports errors by longjmp to the
// setjmp below; CRC errors and truncation are errors, so nothing half-decoded escapes.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageIO.h"

namespace {

// A read position over the caller's bytes, which it does not own. readFn advances offset only
// after checking what is left, so offset stays at or below length and the subtraction there cannot
// wrap.
struct Reader {
  const uint8_t* bytes;
  size_t length;
  size_t offset = 0;
};

void readFn(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error does not return, so a short read never reaches the copy. With 10 bytes left and 12
  // asked for, nothing is copied.
  if (r->length - r->offset < n) png_error(png, "PNG data ends early");
  std::memcpy(out, r->bytes + r->offset, n);
  r->offset += n;
}

struct ErrorText {
  std::string message;
};

void onError(png_structp png, png_const_charp msg) {
  // The text is copied before the jump because libpng may have built it in a buffer on the stack
  // being abandoned.
  static_cast<ErrorText*>(png_get_error_ptr(png))->message = msg;
  png_longjmp(png, 1);
}
// Without a handler of our own libpng would print warnings to stderr; a warning does not stop the
// decode.
void onWarning(png_structp, png_const_charp) {}

// Everything a decode must release. It is declared before setjmp, so after an error the early
// return still runs the destructor, and the bitmap and row list are freed along with libpng's
// structures.
struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ErrorText err;
  BitmapPtr bitmap;
  std::vector<png_bytep> rows;
  ~ReadState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

NSError corrupt(const std::string& msg) {
  return NSError(kSKImageIOErrorDomain, SKImageIOCorrupt, "Corrupt PNG image: " + msg);
}

// Opens the stream and reads the header; false when libpng could not even start.
bool begin(ReadState& s, Reader& reader) {
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.err, onError, onWarning);
  if (!s.png) return false;
  s.info = png_create_info_struct(s.png);
  if (!s.info) return false;
  png_set_read_fn(s.png, &reader, readFn);
  // Our own cap is checked below; let libpng's row limits be generous but finite.
  png_set_user_limits(s.png, 0x7fffffff / 4, 0x7fffffff / 4);
  return true;
}

}  // namespace

Result<SKPngInfo> SKPngReadInfo(const uint8_t* bytes, size_t length) {
  ReadState s;
  Reader reader{bytes, length};
  if (!begin(s, reader)) return corrupt("out of memory");
  // setjmp has to be called here and not in begin(), because a jump buffer is dead once the
  // function that filled it returns.
  if (setjmp(png_jmpbuf(s.png))) return corrupt(s.err.message);
  png_read_info(s.png, s.info);
  SKPngInfo info;
  info.width = int(png_get_image_width(s.png, s.info));
  info.height = int(png_get_image_height(s.png, s.info));
  const int type = png_get_color_type(s.png, s.info);
  info.gray = (type & PNG_COLOR_MASK_COLOR) == 0;
  // A tRNS chunk gives transparency to palette, gray or RGB pictures whose colour type has no
  // alpha bit.
  info.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
  return info;
}

Result<BitmapPtr> SKPngDecode(const uint8_t* bytes, size_t length) {
  ReadState s;
  Reader reader{bytes, length};
  if (!begin(s, reader)) return corrupt("out of memory");
  if (setjmp(png_jmpbuf(s.png))) return corrupt(s.err.message);
  png_read_info(s.png, s.info);
  const png_uint_32 w = png_get_image_width(s.png, s.info), h = png_get_image_height(s.png, s.info);
  // Checked before the bitmap and the row list are sized from the header's numbers.
  if (auto ok = SKCheckPixelCount(w, h); !ok) {
    return NSError(kSKImageIOErrorDomain, SKImageIOTooLarge, ok.error().message);
  }
  const int type = png_get_color_type(s.png, s.info);
  const bool hasTrns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;
  // Stricter than SKPngReadInfo's gray: a gray picture with transparency decodes as kRGBA, since
  // kGray would lose its alpha.
  const bool gray = (type & PNG_COLOR_MASK_COLOR) == 0 && !alpha;
  // Every pixel arrives as bytes R,G,B,A and is byte-swapped into our word afterwards.
  png_set_strip_16(s.png);
  // Samples of 1, 2 or 4 bits are spread to one byte each.
  png_set_packing(s.png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if ((type & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_expand_gray_1_2_4_to_8(s.png);
    png_set_gray_to_rgb(s.png);
  }
  if (hasTrns) png_set_tRNS_to_alpha(s.png);
  // Pictures with no alpha get 255 as their fourth byte, so each layout ends at four bytes per
  // pixel.
  if (!alpha) png_set_filler(s.png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(s.png);
  // Must follow all the transformations above, so that the row size read next describes the
  // converted output.
  png_read_update_info(s.png, s.info);
  // libpng writes straight into the bitmap's rows, so any other row size would overrun or misplace
  // pixels. A width of 100 must give 400 bytes.
  if (png_get_rowbytes(s.png, s.info) != size_t(w) * 4) return corrupt("unsupported pixel layout");
  {
    // Scoped so no local with a destructor is alive when libpng may longjmp back.
    auto made = Bitmap::createUninitialized(int(w), int(h),
                                            alpha ? BitmapFormat::kRGBA : (gray ? BitmapFormat::kGray : BitmapFormat::kRGBX));
    if (!made) return made.error();
    s.bitmap = *made;
  }
  s.rows.resize(h);
  // Interlaced pictures are filled in over several passes, so every row must stay reachable until
  // the last one.
  for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = reinterpret_cast<png_bytep>(s.bitmap->row(int(y)));
  png_read_image(s.png, s.rows.data());
  // Reads through to the end chunk, so damage or truncation after the pixels also fails the
  // decode.
  png_read_end(s.png, nullptr);
  uint32_t* words = s.bitmap->data();
  // On a little-endian host bytes 11 22 33 44 (hex) load as 0x44332211 and swap to 0x11223344, red
  // on top and alpha lowest.
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) words[i] = __builtin_bswap32(words[i]);
  return std::move(s.bitmap);
}

Result<std::vector<uint8_t>> SKEncodePNG(const Bitmap& bitmap) {
  struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorText err;
    std::vector<uint8_t> out;
    std::vector<uint8_t> line;
    ~WriteState() { png_destroy_write_struct(&png, info ? &info : nullptr); }
  } s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.err, onError, onWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) return NSError(kSKImageIOErrorDomain, SKImageIOEncodeFailed, "Could not encode PNG: out of memory");
  if (setjmp(png_jmpbuf(s.png))) {
    return NSError(kSKImageIOErrorDomain, SKImageIOEncodeFailed, "Could not encode PNG: " + s.err.message);
  }
  // The encoded stream is appended to s.out as libpng produces it.
  png_set_write_fn(
      s.png, &s.out,
      [](png_structp png, png_bytep data, png_size_t n) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
  const BitmapFormat f = bitmap.format();
  // Opaque colour is written as RGB, leaving out the filler byte; the channel count below must
  // match this choice.
  const int type = f == BitmapFormat::kRGBA ? PNG_COLOR_TYPE_RGBA : (f == BitmapFormat::kGray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB);
  png_set_IHDR(s.png, s.info, png_uint_32(bitmap.width()), png_uint_32(bitmap.height()), 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s.png, s.info);
  const int channels = f == BitmapFormat::kRGBA ? 4 : (f == BitmapFormat::kGray ? 1 : 3);
  s.line.resize(size_t(bitmap.width()) * channels);
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint32_t* in = bitmap.row(y);
    uint8_t* o = s.line.data();
    for (int x = 0; x < bitmap.width(); ++x) {
      const uint32_t w = in[x];
      // A kGray bitmap still holds full words, and the red channel alone is taken as the gray
      // level.
      if (channels == 1) {
        *o++ = uint8_t(SKRed(w));
      } else {
        *o++ = uint8_t(SKRed(w));
        *o++ = uint8_t(SKGreen(w));
        *o++ = uint8_t(SKBlue(w));
        if (channels == 4) *o++ = uint8_t(SKAlpha(w));
      }
    }
    png_write_row(s.png, s.line.data());
  }
  // Writes the end chunk; before this s.out is not a complete PNG.
  png_write_end(s.png, nullptr);
  return std::move(s.out);
}
