// HXCamera/PHAsset+GetURL.h — the full-size file of a photo-library asset.
#pragma once

#include <functional>
#include <optional>

#include "platform/base/URL.h"
#include "platform/photos/Photos.h"

namespace PHAsset_GetURL {
// Calls `completionHandler` with the asset's full-size original file (network access allowed,
// any adjustment data accepted so the unedited original is handed over), or nullopt when there
// is none. Only image assets are asked; for any other media type the handler is never called.
// The handler runs on a system queue.
void getURL(const PHAssetPtr& asset, std::function<void(std::optional<URL>)> completionHandler);
}  // namespace PHAsset_GetURL
