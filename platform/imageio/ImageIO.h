// platform/imageio/ImageIO.h — reading and writing image files: JPEG (libjpeg-turbo) and PNG
// (libpng). The format is always sniffed from the bytes, never taken from a file name. Every
// decoder checks the pixel count against Bitmap::kMaxPixels before allocating, and a corrupt or
// truncated file gives an error, never a half-decoded picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct stat;

#include "platform/base/Error.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/UIImage.h"

inline constexpr const char* kSKImageIOErrorDomain = "SKImageIOErrorDomain";
enum : long {
  SKImageIOUnreadable = 1,      // the file could not be opened or read
  SKImageIOUnknownFormat = 2,   // the bytes are neither JPEG nor PNG
  SKImageIOCorrupt = 3,         // truncated or malformed data
  SKImageIOTooLarge = 4,        // over Bitmap::kMaxPixels
  SKImageIOEncodeFailed = 5,
  SKImageIOWriteFailed = 6,
  SKImageIOInvalidOrientation = 7,  // the file's EXIF orientation is outside 1–8
};

// The most scans a progressive JPEG may have (libjpeg-turbo's own recommended limit): each scan
// costs a pass over the whole picture, so a small file with thousands of tiny scans would tie a
// decoder up for minutes. More fail with SKImageIOCorrupt.
inline constexpr int kSKMaxJpegScans = 500;

enum class SKImageFormat { kUnknown, kJPEG, kPNG };

// The format of the bytes by their signature (JPEG: FF D8 FF; PNG: the 8-byte PNG signature).
SKImageFormat SKSniffImageFormat(const uint8_t* bytes, size_t length);

// The largest image file read, unless the configuration's "image.maxFileBytes" says otherwise.
inline constexpr std::uint64_t kSKDefaultMaxImageFileBytes = 256ull << 20;
// The configured cap on image file sizes (kSKDefaultMaxImageFileBytes when unset or unusable).
std::uint64_t SKMaxImageFileBytes();

// Reads a whole image file, checked before reading: only a regular file is read (a folder,
// pipe, device or socket fails at once with SKImageIOUnreadable, without blocking), and one
// larger than SKMaxImageFileBytes() fails with SKImageIOTooLarge before anything is read.
// Other failures: SKImageIOUnreadable (message names the path).
Result<std::vector<uint8_t>> SKReadFile(const std::string& path);
// Writes `data` to `path` atomically: a temporary file in the same folder, flushed to disk,
// then renamed over the target; on failure the target is unchanged and the temporary removed.
// Fails with SKImageIOWriteFailed.
Result<void> SKWriteFileAtomically(const std::string& path, const uint8_t* data, size_t length);
// The same for a scratch file (intermediate work removed or made again later): replaced in one
// step, but not flushed to disk. Fails with SKImageIOWriteFailed.
Result<void> SKWriteScratchFileAtomically(const std::string& path, const uint8_t* data, size_t length);

// Options of a thumbnail (the platform's thumbnail options of an image source).
struct SKThumbnailOptions {
  // Longest side of the result in pixels; 0 or less means the full size.
  double maxPixelSize = 0;
  // Turn the picture upright by the file's orientation.
  bool withTransform = false;
  // Use a thumbnail stored in the file (JPEG EXIF thumbnail) when it exists and is at least as
  // large as needed; otherwise (or when false) make the thumbnail from the full picture.
  bool fromStoredThumbnailIfPresent = false;
};

// An opened image file or buffer (the platform's CGImageSource): sniffed and its header read
// once, decoded on request. Image index 0 is the only image.
class CGImageSource {
 public:
  // Opens the file at `path`. Fails with SKImageIOUnreadable, SKImageIOUnknownFormat, or
  // SKImageIOCorrupt when the header cannot be read; SKImageIOTooLarge above the pixel cap.
  static Result<std::shared_ptr<CGImageSource>> createWithPath(const std::string& path);
  static Result<std::shared_ptr<CGImageSource>> createWithData(std::vector<uint8_t> data);

  SKImageFormat format() const { return format_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  // The picture's orientation as a UIImageOrientation code 0–7 (from EXIF 1–8; 0 when the file
  // has none). An EXIF value outside 1–8 makes the source fail to open with
  // SKImageIOInvalidOrientation.
  int orientation() const { return orientation_; }

  // The full picture as stored (orientation not applied). kRGBA for PNG with alpha, kGray for
  // grey files, kRGBX otherwise. Fails with SKImageIOCorrupt for broken data.
  Result<BitmapPtr> createImage() const;
  // The picture decoded at 1/denominator of its size (JPEG: denominator 1, 2, 4 or 8 scales in
  // the decoder; PNG: decoded whole then reduced). Sides are rounded up as libjpeg does. Reduced
  // decodes of a file opened by path are kept in a small process-wide cache (40 MB, least
  // recently used out) keyed by the file's inode, size and modification time, so a file opened
  // again unchanged is not decoded again at that scale; the caller always gets its own copy.
  Result<BitmapPtr> createImageScaled(int denominator) const;
  // A thumbnail: decoded straight at the smallest JPEG scale that still covers the size, then
  // reduced with area averaging so that its longer side is round(maxPixelSize), never enlarged;
  // turned upright when asked.
  Result<BitmapPtr> createThumbnail(const SKThumbnailOptions& options) const;
  // The scale a thumbnail of `maxPixelSize` is decoded at before its reduction: decoding at it
  // (createImageScaled) first leaves the thumbnail only the reduction to do.
  int scaleDenominatorForThumbnail(double maxPixelSize) const;

  CGImageSource(const CGImageSource&) = delete;
  CGImageSource& operator=(const CGImageSource&) = delete;
  CGImageSource() = default;

 private:
  std::vector<uint8_t> data_;
  SKImageFormat format_ = SKImageFormat::kUnknown;
  int width_ = 0;
  int height_ = 0;
  int orientation_ = 0;
  bool gray_ = false;
  bool alpha_ = false;
  std::optional<std::pair<size_t, size_t>> storedThumbnail_;  // offset, length of an EXIF JPEG
  std::shared_ptr<const struct stat> file_;  // identity of the file read, when opened by path
  friend struct CGImageSourceAccess;
};
using CGImageSourcePtr = std::shared_ptr<CGImageSource>;

// Decodes a JPEG or PNG in memory (orientation not applied). Same errors as CGImageSource.
Result<BitmapPtr> SKDecodeImage(const uint8_t* bytes, size_t length);

// Encodes as baseline JPEG at `quality` 0…1 (clamped; libjpeg quality = round(quality × 100),
// at least 1), 4:2:0 chroma for colour, one channel for kGray bitmaps. The alpha byte is
// ignored. When `orientation` is 1–7 an EXIF segment records it (UIImageOrientation code).
// Fails with SKImageIOEncodeFailed.
Result<std::vector<uint8_t>> SKEncodeJPEG(const Bitmap& bitmap, double quality, int orientation = 0);
// Encodes as PNG: RGBA for kRGBA, grey for kGray, RGB otherwise. Fails with SKImageIOEncodeFailed.
Result<std::vector<uint8_t>> SKEncodePNG(const Bitmap& bitmap);

// ---- UIImage file functions ----

// Decodes a JPEG or PNG file at full size into an image of scale 1 whose orientation is the
// file's (EXIF for JPEG, up for PNG). Fails with the errors of CGImageSource.
Result<UIImagePtr> UIImageWithContentsOfFile(const std::string& path);
// The same for bytes in memory.
Result<UIImagePtr> UIImageWithData(const std::vector<uint8_t>& data);

// The image's bitmap encoded as JPEG at `quality` 0…1 (clamped), with the orientation written as
// the file's EXIF orientation when it is not up, so the file reopens as the same image. Fails
// with the encoder's error (ImageIO.h).
Result<std::vector<uint8_t>> UIImageJPEGRepresentation(const UIImage& image, double quality);
// The image's bitmap encoded as PNG (RGB, RGBA or grey by the bitmap's format). PNG carries no
// orientation: the pixels are written as stored. Fails with the encoder's error (ImageIO.h).
Result<std::vector<uint8_t>> UIImagePNGRepresentation(const UIImage& image);
