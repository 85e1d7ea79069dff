// platform/photos/Photos.cpp — see Photos.h.
#include "platform/photos/Photos.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/imageio/ImageIO.h"

namespace fs = std::filesystem;

namespace {

// Treats a folder of files as the photo library: it decides access, lists files as assets, reads
// or shrinks their images, and stores new pictures. Each operation looks the folder up again, and
// a file's extension alone gives its media type. The authorization answer is the one piece of
// state kept between calls; it is atomic because a global queue writes it while other threads may
// read it. Fetching checks the folder itself and does not consult that answer. Image requests run
// inline or on a global queue, and failures reach the handler through an info dictionary.
std::atomic<int> gStatus{PHAuthorizationStatusNotDetermined};

// Lower-cases the extension first, so "IMG.JPG" counts as an image. The file's contents are not
// looked at.
PHAssetMediaType mediaTypeForPath(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".heic") return PHAssetMediaTypeImage;
  if (ext == ".mov" || ext == ".mp4" || ext == ".m4v") return PHAssetMediaTypeVideo;
  if (ext == ".m4a" || ext == ".mp3" || ext == ".wav") return PHAssetMediaTypeAudio;
  return PHAssetMediaTypeUnknown;
}

// Listing a directory needs read permission and reaching its entries needs search permission, so
// both are asked for. With the error code overload a missing path gives false instead of throwing.
bool readableFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && ::access(p.c_str(), R_OK | X_OK) == 0;
}

PlistDictionary errorInfo(const std::string& message) { return PlistDictionary{{PHImageErrorKey, message}}; }

// A synchronous block runs on the caller's stack and has finished when this returns. Otherwise it
// outlives the call, so blocks passed here must capture what they use by value.
void answer(bool synchronous, std::function<void()> block) {
  if (synchronous) block();
  else DispatchQueue::global()->async(std::move(block));
}

}  // namespace

// A variable that is set but empty counts as unset and falls through to the next one. An empty
// path means there is no library, and callers test for it.
fs::path PHPhotoLibrary::libraryFolder() {
  if (const char* v = std::getenv("SKANVO_PHOTOS_LIBRARY"); v && *v) return v;
  if (const char* v = std::getenv("XDG_PICTURES_DIR"); v && *v) return v;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / "Pictures";
  return {};
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() {
  return static_cast<PHAuthorizationStatus>(gStatus.load());
}

void PHPhotoLibrary::requestAuthorization(std::function<void(PHAuthorizationStatus)> handler) {
  DispatchQueue::global()->async([handler = std::move(handler)] {
    fs::path folder = libraryFolder();
    std::error_code ec;
    // Denied stands unless the folder exists; only then does readability choose between Authorized
    // and Restricted.
    PHAuthorizationStatus status = PHAuthorizationStatusDenied;
    if (!folder.empty() && fs::is_directory(folder, ec))
      status = readableFolder(folder) ? PHAuthorizationStatusAuthorized : PHAuthorizationStatusRestricted;
    // Stored before the handler runs, so a handler that calls authorizationStatus() sees the new
    // answer.
    gStatus = status;
    if (handler) handler(status);
  });
}

void PHPhotoLibrary::resetAuthorizationForTesting() { gStatus = PHAuthorizationStatusNotDetermined; }

std::vector<PHAssetPtr> PHAsset::fetchAssetsWithMediaType(PHAssetMediaType mediaType) {
  std::vector<PHAssetPtr> assets;
  fs::path folder = PHPhotoLibrary::libraryFolder();
  if (folder.empty() || !readableFolder(folder)) return assets;
  struct Entry {
    // The time is read once per file, so the comparison in the sort stays consistent even if a
    // file is touched meanwhile.
    fs::file_time_type time;
    std::string name;
    fs::path path;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  // If the folder can't be opened, the iterator starts at its end and the result is empty.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    if (mediaTypeForPath(e.path()) != mediaType) continue;
    entries.push_back({e.last_write_time(ec), e.path().filename().string(), e.path()});
  }
  // Names are unique within a folder, so using them to break ties gives files with equal times a
  // fixed order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.time != b.time ? a.time < b.time : a.name < b.name;
  });
  for (auto& e : entries) assets.push_back(std::make_shared<PHAsset>(e.name, e.path, mediaType));
  return assets;
}

PHAssetPtr PHAsset::assetWithLocalIdentifier(const std::string& identifier) {
  // An identifier is a plain file name of the library, never a path.
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string::npos || identifier.find('\0') != std::string::npos)
    return nullptr;
  fs::path path = PHPhotoLibrary::libraryFolder() / identifier;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return nullptr;
  // Any regular file is accepted here, so the type may be Unknown, as for "notes.txt".
  return std::make_shared<PHAsset>(identifier, path, mediaTypeForPath(path));
}

void PHAssetRequestContentEditingInput(const PHAssetPtr& asset, const PHContentEditingInputRequestOptions& options,
                                       std::function<void(PHContentEditingInputPtr, const PlistDictionary&)> handler) {
  // Runs on the caller's thread before anything is queued, and its answer is discarded.
  if (options.canHandleAdjustmentData) (void)options.canHandleAdjustmentData(PlistDictionary{});
  DispatchQueue::global()->async([asset, handler = std::move(handler)] {
    if (!handler) return;
    std::error_code ec;
    // Checked when the block runs, because the file may have gone since the asset was made.
    if (!asset || !fs::is_regular_file(asset->filePath(), ec)) {
      handler(nullptr, errorInfo("The asset's file is not available"));
      return;
    }
    auto input = std::make_shared<PHContentEditingInput>();
    input->mediaType = asset->mediaType();
    // Only images get a URL; for other types the handler receives an input with just the media
    // type.
    if (asset->mediaType() == PHAssetMediaTypeImage) input->fullSizeImageURL = URL::fileURLWithPath(asset->filePath().string());
    handler(input, PlistDictionary{});
  });
}

PHImageManager& PHImageManager::defaultManager() {
  static PHImageManager manager;
  return manager;
}

void PHImageManager::requestImageForAsset(const PHAssetPtr& asset, CGSize targetSize, PHImageContentMode contentMode,
                                          const PHImageRequestOptions& options,
                                          std::function<void(UIImagePtr, const PlistDictionary&)> handler) {
  // Of the options only `synchronous` has an effect here; the delivery and resize modes are not
  // read.
  answer(options.synchronous, [asset, targetSize, contentMode, handler = std::move(handler)] {
    if (!handler) return;
    if (!asset) return handler(nullptr, errorInfo("No asset"));
    auto source = CGImageSource::createWithPath(asset->filePath().string());
    if (!source) return handler(nullptr, errorInfo(source.error().message));
    const CGImageSource& s = **source;
    // These orientation codes lie a quarter turn from upright, so the stored sides are swapped
    // before scaling: 400 × 200 with code 3 is measured as 200 × 400.
    bool turned = s.orientation() == 2 || s.orientation() == 3 || s.orientation() >= 6;
    double w = turned ? s.pixelHeight() : s.pixelWidth();
    double h = turned ? s.pixelWidth() : s.pixelHeight();
    double maxSide = 0;  // 0: full size
    // For 400 × 200 and a 100 × 100 target the ratios are 0.25 and 0.5. Fit takes 0.25, giving a
    // longest side of 100 (100 × 50); fill takes 0.5, giving 200 (200 × 100). A target with a side
    // of zero or less asks for full size.
    if (targetSize.width > 0 && targetSize.height > 0) {
      double kx = targetSize.width / w, ky = targetSize.height / h;
      double k = contentMode == PHImageContentModeAspectFill ? std::max(kx, ky) : std::min(kx, ky);
      // A ratio of 1 or more leaves maxSide at 0, so small pictures are not enlarged. The floor of
      // 1 keeps a tiny ratio from rounding to 0, which would mean full size.
      if (k < 1) maxSide = std::max(1.0, std::round(std::max(w, h) * k));
    }
    SKThumbnailOptions thumb;
    thumb.maxPixelSize = maxSide;
    thumb.withTransform = true;
    auto bitmap = s.createThumbnail(thumb);
    if (!bitmap) return handler(nullptr, errorInfo(bitmap.error().message));
    handler(UIImage::imageWithCGImage(*bitmap), PlistDictionary{{PHImageResultIsDegradedKey, false}});
  });
}

void PHImageManager::requestImageDataForAsset(
    const PHAssetPtr& asset, const PHImageRequestOptions& options,
    std::function<void(std::optional<std::vector<uint8_t>>, const std::string&, int, const PlistDictionary&)> handler) {
  answer(options.synchronous, [asset, handler = std::move(handler)] {
    if (!handler) return;
    if (!asset) return handler(std::nullopt, "", 0, errorInfo("No asset"));
    auto bytes = SKReadFile(asset->filePath().string());
    if (!bytes) return handler(std::nullopt, "", 0, errorInfo(bytes.error().message));
    // The bytes are opened as an image only to learn their format and orientation; the handler
    // still gets them as read from disk.
    auto source = CGImageSource::createWithData(*bytes);
    if (!source) return handler(std::nullopt, "", 0, errorInfo(source.error().message));
    std::string uti = (*source)->format() == SKImageFormat::kPNG ? "public.png" : "public.jpeg";
    int orientation = (*source)->orientation();
    PlistDictionary info{{PHImageFileUTIKey, uti},
                         {PHImageFileURLKey, URL::fileURLWithPath(asset->filePath().string())}};
    // The bytes are moved out last, after the type and orientation have been taken from the
    // source.
    handler(std::move(*bytes), uti, orientation, info);
  });
}

void UIImageWriteToSavedPhotosAlbum(PlistData bytes, std::function<void(const std::optional<NSError>&)> completion) {
  DispatchQueue::global()->async([bytes = std::move(bytes), completion = std::move(completion)] {
    std::optional<NSError> failure;
    const char* ext = nullptr;
    if (bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) ext = ".jpg";
    else if (bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') ext = ".png";
    const fs::path folder = PHPhotoLibrary::libraryFolder();
    std::error_code ec;
    if (!ext) {
      failure = NSError("PHPhotosErrorDomain", 3, "the data is not a JPEG or PNG image");
    } else if (folder.empty() || !fs::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0) {
      failure = NSError("PHPhotosErrorDomain", 1, "the photo library folder " + folder.string() + " cannot be written");
    } else {
      // A name of its own per picture: the time for the order a person sees, random hex so two
      // saves in one second never meet.
      std::random_device random;
      char stamp[32];
      const std::time_t now = std::time(nullptr);
      std::tm utc{};
      ::gmtime_r(&now, &utc);
      // The stamp takes 15 characters and a terminator, which fits the buffer.
      std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
      for (int attempt = 0; attempt < 100 && !failure; ++attempt) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
        const fs::path target = folder / (std::string(stamp) + "-" + hex + ext);
        // Renaming would silently replace an existing file, so a taken name is skipped.
        // symlink_status does not follow links, so a dangling link also counts as taken.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        // The name ends in ".saving", an extension that maps to Unknown, so an image fetch passes
        // over the unfinished file. It sits in the same folder so that the rename stays within one
        // file system.
        const fs::path hidden = folder / ("." + target.filename().string() + ".saving");
        {
          std::ofstream out(hidden, std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
          // Flushing brings out buffered write errors before the stream is tested. The enclosing
          // block then closes the file ahead of the rename.
          out.flush();
          if (!out) failure = NSError("PHPhotosErrorDomain", 2, "the picture could not be written to " + folder.string());
        }
        if (!failure) {
          fs::rename(hidden, target, ec);
          if (ec) failure = NSError("PHPhotosErrorDomain", 2, "the picture could not be stored: " + ec.message());
        }
        // Removes the partial file after a failed write or rename.
        if (failure) fs::remove(hidden, ec);
        break;
      }
    }
    DispatchQueue::main()->async([completion, failure] {
      if (completion) completion(failure);
    });
  });
}
