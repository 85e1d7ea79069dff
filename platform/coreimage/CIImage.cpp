/*
 * Implements the image as a value: copies share one bitmap, and adding an adjustment yields a new
 * image with a longer stage list.
 */
#include "platform/coreimage/CIImage.h"

#include <utility>

CIImage CIImage::imageWithCGImage(const CGImageRef& bitmap) {
  if (!bitmap) return CIImage();
  return CIImage(bitmap, CGPointZero, {});
}

CIImage::CIImage(CGImageRef backing, CGPoint origin, std::vector<CIColorStage> stages)
    : backing_(std::move(backing)), origin_(origin), stages_(std::move(stages)) {}

CGRect CIImage::extent() const {
  if (!backing_) return CGRectZero;
  return CGRectMake(origin_.x, origin_.y, backing_->width(), backing_->height());
}

CIImage CIImage::imageByAddingColorStage(const CIColorStage& stage) const {
  // Working on a copy leaves this image unchanged, and appending keeps the stages in the order
  // they were added.
  std::vector<CIColorStage> stages = stages_;
  stages.push_back(stage);
  return CIImage(backing_, origin_, std::move(stages));
}
