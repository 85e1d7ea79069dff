// platform/imageio/Jpeg.cpp — JPEG through libjpeg-turbo's libjpeg API. Errors come back by
// longjmp from the error manager, so a broken file never aborts the process; warnings are
// counted and treated as a broken file, so nothing half-decoded is ever returned.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageIO.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level < 0) {
    if (err->pub.num_warnings == 0) (*cinfo->err->format_message)(cinfo, err->message);
    err->pub.num_warnings++;
  }
}

void initErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  err.message[0] = '\0';
}

NSError corrupt(const char* what, const char* detail) {
  return NSError(kSKImageIOErrorDomain, SKImageIOCorrupt, std::string(what) + ": " + detail);
}

// Stops a progressive decode past kSKMaxJpegScans scans (libjpeg-turbo's documented guard
// against files made of thousands of tiny scans).
void onProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kSKMaxJpegScans) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "the progressive picture has more than %d scans",
                  kSKMaxJpegScans);
    longjmp(err->jump, 1);
  }
}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  BitmapPtr bitmap;  // kept here, not in a local, so a longjmp cannot leave it indeterminate
  std::vector<JSAMPROW> rows;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Orientation and stored thumbnail from the first EXIF segment. The thumbnail is located in the
// file's own bytes (libjpeg hands out copies of markers) so the source keeps a single buffer.
void readExif(const jpeg_decompress_struct& cinfo, const uint8_t* file, size_t length, SKJpegInfo& info) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    ExifData* ed = exif_data_new_from_data(m->data, m->data_length);
    if (!ed) return;
    if (ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION); e && e->format == EXIF_FORMAT_SHORT && e->size >= 2) {
      info.exifOrientation = exif_get_short(e->data, exif_data_get_byte_order(ed));
    }
    if (ed->data && ed->size > 0) {
      const auto* seg = static_cast<const uint8_t*>(memmem(file, length, m->data, m->data_length));
      const auto* thumb = static_cast<const uint8_t*>(memmem(m->data, m->data_length, ed->data, ed->size));
      if (seg && thumb) info.thumbnail = std::make_pair(size_t(seg - file) + size_t(thumb - m->data), size_t(ed->size));
    }
    exif_data_unref(ed);
    return;
  }
}

void cmykToRgbInPlace(Bitmap& bitmap, bool adobeInverted) {
  // Without a colour profile, as image viewers do: each channel is what its ink and the black
  // leave of white, R = (1 - C)(1 - K). Adobe's files store every ink inverted (255 is no ink),
  // so there the stored values are already 1 - C and 1 - K.
  for (int y = 0; y < bitmap.height(); ++y) {
    auto* pixel = reinterpret_cast<uint8_t*>(bitmap.row(y));
    for (int x = 0; x < bitmap.width(); ++x, pixel += 4) {
      unsigned c = pixel[0], m = pixel[1], yellow = pixel[2], k = pixel[3];
      if (!adobeInverted) {
        c = 255 - c;
        m = 255 - m;
        yellow = 255 - yellow;
        k = 255 - k;
      }
      // Bytes A,B,G,R: our word R<<24 | G<<16 | B<<8 | A on a little-endian host.
      pixel[0] = 255;
      pixel[1] = static_cast<uint8_t>((yellow * k + 127) / 255);
      pixel[2] = static_cast<uint8_t>((m * k + 127) / 255);
      pixel[3] = static_cast<uint8_t>((c * k + 127) / 255);
    }
  }
}

}  // namespace

int SKOrientationFromExif(int exif) {
  static const int table[9] = {-1, 0, 4, 1, 5, 6, 3, 7, 2};
  return exif >= 1 && exif <= 8 ? table[exif] : -1;
}

int SKExifFromOrientation(int orientation) {
  static const int table[8] = {1, 3, 8, 6, 2, 4, 5, 7};
  return orientation >= 0 && orientation <= 7 ? table[orientation] : 1;
}

Result<SKJpegInfo> SKJpegReadInfo(const uint8_t* bytes, size_t length) {
  Decompressor d;
  initErrors(d.err);
  d.cinfo.err = &d.err.pub;
  if (setjmp(d.err.jump)) return corrupt("Corrupt JPEG image", d.err.message);
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  jpeg_mem_src(&d.cinfo, bytes, static_cast<unsigned long>(length));
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&d.cinfo, TRUE);
  if (d.err.pub.num_warnings > 0) return corrupt("Corrupt JPEG image", d.err.message);
  SKJpegInfo info;
  info.width = int(d.cinfo.image_width);
  info.height = int(d.cinfo.image_height);
  info.gray = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  readExif(d.cinfo, bytes, length, info);
  return info;
}

Result<BitmapPtr> SKJpegDecode(const uint8_t* bytes, size_t length, int denominator) {
  Decompressor d;
  initErrors(d.err);
  d.cinfo.err = &d.err.pub;
  if (setjmp(d.err.jump)) return corrupt("Corrupt JPEG image", d.err.message);
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.progress.progress_monitor = onProgress;
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, bytes, static_cast<unsigned long>(length));
  jpeg_read_header(&d.cinfo, TRUE);
  if (auto ok = SKCheckPixelCount(d.cinfo.image_width, d.cinfo.image_height); !ok) {
    return NSError(kSKImageIOErrorDomain, SKImageIOTooLarge, ok.error().message);
  }
  const bool gray = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  // libjpeg converts no four-channel picture to RGB: CMYK and YCCK are taken as CMYK (one byte
  // per ink, as many bytes per pixel as our words) and turned into RGB below.
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = static_cast<unsigned>(denominator);
  // Bytes A,B,G,R in memory are the word R<<24 | G<<16 | B<<8 | A on a little-endian host,
  // so libjpeg-turbo writes our layout directly (alpha filled with 255).
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ABGR;
  jpeg_start_decompress(&d.cinfo);
  {
    // Scoped so no local with a destructor is alive when libjpeg may longjmp back.
    auto made = Bitmap::createUninitialized(int(d.cinfo.output_width), int(d.cinfo.output_height),
                                            gray ? BitmapFormat::kGray : BitmapFormat::kRGBX);
    if (!made) return made.error();
    d.bitmap = *made;
  }
  Bitmap* bitmap = d.bitmap.get();
  // All row pointers at once, so libjpeg writes as many rows per call as it likes.
  d.rows.resize(d.cinfo.output_height);
  for (JDIMENSION y = 0; y < d.cinfo.output_height; ++y) d.rows[y] = reinterpret_cast<JSAMPROW>(bitmap->row(int(y)));
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    jpeg_read_scanlines(&d.cinfo, d.rows.data() + d.cinfo.output_scanline, d.cinfo.output_height - d.cinfo.output_scanline);
  }
  jpeg_finish_decompress(&d.cinfo);
  if (d.err.pub.num_warnings > 0) return corrupt("Corrupt JPEG image", d.err.message);
  if (cmyk) cmykToRgbInPlace(*bitmap, d.cinfo.saw_Adobe_marker != 0);
  return std::move(d.bitmap);
}

Result<std::vector<uint8_t>> SKEncodeJPEG(const Bitmap& bitmap, double quality, int orientation) {
  struct Compressor {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    bool created = false;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    ~Compressor() {
      if (created) jpeg_destroy_compress(&cinfo);
      std::free(out);
    }
  } c;
  initErrors(c.err);
  c.cinfo.err = &c.err.pub;
  if (setjmp(c.err.jump)) {
    return NSError(kSKImageIOErrorDomain, SKImageIOEncodeFailed, std::string("Could not encode JPEG: ") + c.err.message);
  }
  jpeg_create_compress(&c.cinfo);
  c.created = true;
  jpeg_mem_dest(&c.cinfo, &c.out, &c.outSize);
  c.cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
  c.cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
  const bool gray = bitmap.format() == BitmapFormat::kGray;
  c.cinfo.input_components = 4;
  c.cinfo.in_color_space = JCS_EXT_XBGR;
  jpeg_set_defaults(&c.cinfo);
  if (gray) jpeg_set_colorspace(&c.cinfo, JCS_GRAYSCALE);
  const double q = quality < 0 ? 0 : (quality > 1 ? 1 : quality);
  const int lq = std::max(1, int(q * 100 + 0.5));
  jpeg_set_quality(&c.cinfo, lq, TRUE);
  jpeg_start_compress(&c.cinfo, TRUE);
  if (orientation >= 1 && orientation <= 7) {
    // A minimal little-endian TIFF header with one IFD entry: Orientation (0x0112), SHORT, 1.
    const uint16_t exif = static_cast<uint16_t>(SKExifFromOrientation(orientation));
    const uint8_t app1[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                            1, 0, 0, 0, uint8_t(exif & 0xff), uint8_t(exif >> 8), 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&c.cinfo, JPEG_APP0 + 1, app1, sizeof app1);
  }
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    JSAMPROW rows[8];
    int n = 0;
    for (; n < 8 && c.cinfo.next_scanline + unsigned(n) < c.cinfo.image_height; ++n) {
      rows[n] = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(bitmap.row(int(c.cinfo.next_scanline) + n)));
    }
    jpeg_write_scanlines(&c.cinfo, rows, unsigned(n));
  }
  jpeg_finish_compress(&c.cinfo);
  return std::vector<uint8_t>(c.out, c.out + c.outSize);
}
