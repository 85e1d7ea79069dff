// HXCamera/PHAsset+GetURL.cpp — see PHAsset+GetURL.h.
#include "HXCamera/PHAsset+GetURL.h"

namespace PHAsset_GetURL {

// Asks the photo library for an image asset's editing input and passes on the full-size file URL
// found in it. A null asset or another media type returns at once without any answer, so a caller
// that waits for one has to rule out those cases first.
void getURL(const PHAssetPtr& asset, std::function<void(std::optional<URL>)> completionHandler) {
  if (!asset || asset->mediaType() != PHAssetMediaTypeImage) return;
  PHContentEditingInputRequestOptions options;
  options.networkAccessAllowed = true;
  options.canHandleAdjustmentData = [](const PlistDictionary&) { return true; };
  PHAssetRequestContentEditingInput(asset, options,
                                    [completionHandler = std::move(completionHandler)](PHContentEditingInputPtr input,
                                                                                       const PlistDictionary&) {
                                      // Calling an empty std::function throws, so this test comes
                                      // before both answers.
                                      if (!completionHandler) return;
                                      if (!input || !input->fullSizeImageURL) return completionHandler(std::nullopt);
                                      completionHandler(input->fullSizeImageURL);
                                    });
}

}  // namespace PHAsset_GetURL
