// HXCommon/UIImage+SVSave.cpp
#include "HXCommon/UIImage+SVSave.h"

#include <string_view>

#include "platform/foundation/NSFileManager.h"
#include "platform/imageio/ImageIO.h"

namespace UIImage_SVSave {

namespace {

// Both savers end here with an already encoded result. An encoder error is returned before the
// disk is touched, so a file already at the path stays as it was.
Result<bool> save(const std::string& path, const Result<std::vector<uint8_t>>& encoded) {
  if (!encoded) return encoded.error();
  auto written = NSFileManager::writeDataAtomically(
      path, std::string_view(reinterpret_cast<const char*>(encoded->data()), encoded->size()));
  if (!written) return written.error();
  return true;
}

}  // namespace

Result<bool> saveJPEGToPathForce(const UIImage& image, const std::string& path, bool force) {
  // The check comes before the encoding, so a picture that is skipped costs no JPEG work. False
  // here means skipped, not failed.
  if (!force && NSFileManager::fileExistsAtPath(path)) return false;
  return save(path, UIImageJPEGRepresentation(image, 0.85));
}

Result<bool> savePNGToPathForce(const UIImage& image, const std::string& path, bool force) {
  if (!force && NSFileManager::fileExistsAtPath(path)) return false;
  return save(path, UIImagePNGRepresentation(image));
}

}  // namespace UIImage_SVSave
