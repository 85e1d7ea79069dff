// HXCommon/UIImage+SVSave.h — saving images as files.
#pragma once

#include <string>

#include "platform/base/Error.h"
#include "platform/graphics/UIImage.h"

namespace UIImage_SVSave {

// Writes the image as JPEG (quality 0.85, orientation recorded) / PNG to `path`, atomically,
// when no file exists there or `force` is true. Gives true when written, false when an existing
// file was left alone; fails with the encoder's or the file system's error (the old file is
// then untouched).
Result<bool> saveJPEGToPathForce(const UIImage& image, const std::string& path, bool force);
Result<bool> savePNGToPathForce(const UIImage& image, const std::string& path, bool force);

}  // namespace UIImage_SVSave
