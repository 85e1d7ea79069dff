/*
 * Asks the sheet's entries what they give to a chosen service, and closes the sheet with a single
 * report to the completion. Performing an activity and cancelling both end in finish, which
 * differs only in the service and the flag it passes on.
 */
#include "platform/uikit/UIActivityViewController.h"

#include <algorithm>

UIActivityViewController::UIActivityViewController(std::vector<UIActivityItemEntry> activityItems)
    : items_(std::move(activityItems)) {}

std::vector<UIActivityItem> UIActivityViewController::itemsForActivityType(const UIActivityType& activityType) {
  std::vector<UIActivityItem> out;
  for (const auto& entry : items_) {
    if (const auto* source = std::get_if<UIActivityItemSourcePtr>(&entry)) {
      // Null sources and null images are skipped, so the result can be shorter than items_: a
      // text, a null image and a URL give two items.
      if (!*source) continue;
      UIActivityItem item = (*source)->activityViewControllerItemForActivityType(*this, activityType);
      if (!std::holds_alternative<std::monostate>(item)) out.push_back(std::move(item));
    } else if (const auto* text = std::get_if<std::string>(&entry)) {
      out.emplace_back(*text);
    } else if (const auto* url = std::get_if<URL>(&entry)) {
      out.emplace_back(*url);
    } else if (const auto* image = std::get_if<UIImagePtr>(&entry)) {
      if (*image) out.emplace_back(*image);
    }
  }
  return out;
}

std::string UIActivityViewController::subjectForActivityType(const UIActivityType& activityType) {
  for (const auto& entry : items_) {
    const auto* source = std::get_if<UIActivityItemSourcePtr>(&entry);
    // Only sources can name a subject; plain values are passed over.
    if (!source || !*source) continue;
    std::string subject = (*source)->activityViewControllerSubjectForActivityType(*this, activityType);
    if (!subject.empty()) return subject;
  }
  return {};
}

UIImagePtr UIActivityViewController::thumbnailForActivityType(const UIActivityType& activityType, CGSize size) {
  for (const auto& entry : items_) {
    const auto* source = std::get_if<UIActivityItemSourcePtr>(&entry);
    if (!source || !*source) continue;
    if (auto image = (*source)->activityViewControllerThumbnailImageForActivityTypeSuggestedSize(*this, activityType, size)) {
      return image;
    }
  }
  return nullptr;
}

bool UIActivityViewController::performActivity(const UIActivityType& activityType) {
  // Identifiers are compared as exact strings, and an excluded service leaves no record and keeps
  // the sheet open.
  if (std::find(excluded_.begin(), excluded_.end(), activityType) != excluded_.end()) return false;
  // Recorded before finish, so the completion already finds this activity in performedActivities.
  // The braces evaluate left to right: sources are asked for items first, then for the subject.
  performed_.push_back({activityType, itemsForActivityType(activityType), subjectForActivityType(activityType)});
  finish(activityType, true);
  return true;
}

void UIActivityViewController::cancel() { finish(std::nullopt, false); }

void UIActivityViewController::finish(const std::optional<UIActivityType>& activityType, bool completed) {
  // The captured pointer keeps the sheet alive until the completion has run, even if its presenter
  // lets go of it during the dismissal.
  auto self = sharedAs<UIActivityViewController>();
  auto completion = completion_;
  auto done = [self, completion, activityType, completed] {
    if (completion) completion(activityType, completed, {}, std::nullopt);
  };
  // A sheet that is not presented has nothing to dismiss, so the completion runs before finish
  // returns.
  if (presentingViewController()) dismissViewControllerAnimatedCompletion(true, done);
  else done();
}
