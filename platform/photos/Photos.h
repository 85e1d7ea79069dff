// platform/photos/Photos.h — the photo library, backed by a folder of image files: its
// authorisation, its assets, and the image manager that reads them.
//
// The library folder is $SKANVO_PHOTOS_LIBRARY, else $XDG_PICTURES_DIR, else ~/Pictures; it is
// read on each call, so tests point it at a folder of their own. Every request answers exactly
// once: with the result, or with nothing and an error in the info dictionary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

enum PHAuthorizationStatus : int {
  PHAuthorizationStatusNotDetermined = 0,
  PHAuthorizationStatusRestricted = 1,
  PHAuthorizationStatusDenied = 2,
  PHAuthorizationStatusAuthorized = 3,
  PHAuthorizationStatusLimited = 4,
};

enum PHAssetMediaType : int {
  PHAssetMediaTypeUnknown = 0,
  PHAssetMediaTypeImage = 1,
  PHAssetMediaTypeVideo = 2,
  PHAssetMediaTypeAudio = 3,
};

enum PHImageContentMode : int { PHImageContentModeAspectFit = 0, PHImageContentModeAspectFill = 1 };
enum PHImageRequestOptionsDeliveryMode : int {
  PHImageRequestOptionsDeliveryModeOpportunistic = 0,
  PHImageRequestOptionsDeliveryModeHighQualityFormat = 1,
  PHImageRequestOptionsDeliveryModeFastFormat = 2,
};
enum PHImageRequestOptionsResizeMode : int {
  PHImageRequestOptionsResizeModeNone = 0,
  PHImageRequestOptionsResizeModeFast = 1,
  PHImageRequestOptionsResizeModeExact = 2,
};

// Keys of the info dictionaries.
inline constexpr const char* PHImageErrorKey = "PHImageErrorKey";            // text of the failure
inline constexpr const char* PHImageResultIsDegradedKey = "PHImageResultIsDegradedKey";
inline constexpr const char* PHImageFileUTIKey = "PHImageFileUTIKey";        // image data requests only
inline constexpr const char* PHImageFileURLKey = "PHImageFileURLKey";

class PHPhotoLibrary {
 public:
  // The folder the library is read from (see above).
  static std::filesystem::path libraryFolder();
  // NotDetermined until a request has been answered in this process; then that answer.
  static PHAuthorizationStatus authorizationStatus();
  // Asks for access and calls `handler` once, on a global queue (never the caller's stack):
  // Authorized when the library folder exists and can be read, Restricted when it exists but
  // cannot be read, Denied when there is none.
  static void requestAuthorization(std::function<void(PHAuthorizationStatus)> handler);
  // Forgets the answer (tests).
  static void resetAuthorizationForTesting();
};

class PHAsset;
using PHAssetPtr = std::shared_ptr<PHAsset>;

// One file of the library.
class PHAsset {
 public:
  // The library's assets of `mediaType`, oldest first (file modification time, then name). Empty
  // when the library folder is missing or unreadable.
  static std::vector<PHAssetPtr> fetchAssetsWithMediaType(PHAssetMediaType mediaType);
  // An asset for a file of the library by its identifier (its name); nullptr when absent.
  static PHAssetPtr assetWithLocalIdentifier(const std::string& identifier);

  const std::string& localIdentifier() const { return identifier_; }
  PHAssetMediaType mediaType() const { return mediaType_; }
  // The file behind the asset.
  const std::filesystem::path& filePath() const { return path_; }

  PHAsset(std::string identifier, std::filesystem::path path, PHAssetMediaType type)
      : identifier_(std::move(identifier)), path_(std::move(path)), mediaType_(type) {}

 private:
  std::string identifier_;
  std::filesystem::path path_;
  PHAssetMediaType mediaType_;
};

// The editable form of an asset: where its full-size original is.
struct PHContentEditingInput {
  std::optional<URL> fullSizeImageURL;
  PHAssetMediaType mediaType = PHAssetMediaTypeUnknown;
};
using PHContentEditingInputPtr = std::shared_ptr<PHContentEditingInput>;

struct PHContentEditingInputRequestOptions {
  bool networkAccessAllowed = false;
  // Whether the caller can read the adjustments of an edited asset; files of this library carry
  // none, so the answer does not change what is handed over.
  std::function<bool(const PlistDictionary&)> canHandleAdjustmentData;
};

// Asks for the content-editing input of `asset`; `handler` is called once on a global queue with
// the input (nullptr when the asset's file is gone) and an info dictionary (PHImageErrorKey then).
void PHAssetRequestContentEditingInput(const PHAssetPtr& asset, const PHContentEditingInputRequestOptions& options,
                                       std::function<void(PHContentEditingInputPtr, const PlistDictionary&)> handler);

struct PHImageRequestOptions {
  bool synchronous = false;
  bool networkAccessAllowed = false;
  PHImageRequestOptionsDeliveryMode deliveryMode = PHImageRequestOptionsDeliveryModeOpportunistic;
  PHImageRequestOptionsResizeMode resizeMode = PHImageRequestOptionsResizeModeFast;
};

class PHImageManager {
 public:
  static PHImageManager& defaultManager();

  // An image of the asset about `targetSize` pixels (aspect fit: within it; aspect fill: covering
  // it), decoded reduced and turned upright. Synchronous options answer before returning, else on
  // a global queue. `handler` gets the image, or nullptr with PHImageErrorKey in the info.
  void requestImageForAsset(const PHAssetPtr& asset, CGSize targetSize, PHImageContentMode contentMode,
                            const PHImageRequestOptions& options,
                            std::function<void(UIImagePtr, const PlistDictionary&)> handler);
  // The asset's file bytes unchanged, its type identifier ("public.jpeg", "public.png") and
  // orientation code. Synchronous options answer before returning, else on a global queue. On
  // failure the data is nullopt and the info holds PHImageErrorKey.
  void requestImageDataForAsset(
      const PHAssetPtr& asset, const PHImageRequestOptions& options,
      std::function<void(std::optional<std::vector<uint8_t>>, const std::string& dataUTI, int orientation,
                         const PlistDictionary&)> handler);
};

// Saves an image file's bytes (a JPEG or a PNG, told by its first bytes) unchanged as a new
// asset of the library: "<UTC yyyyMMdd-HHmmss>-<8 hex>.jpg" (".png") in the library folder,
// written whole under a hidden name first, so the library never shows half a picture. The
// completion runs once on the main queue: no error, or the failure (the library folder missing
// or not writable, bytes that are not an image). The write itself runs on a global queue.
void UIImageWriteToSavedPhotosAlbum(PlistData imageFileBytes, std::function<void(const std::optional<NSError>&)> completion);

