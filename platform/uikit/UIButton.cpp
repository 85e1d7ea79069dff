/*
 * Keeps per-state content in maps and shows the entry that fits the control's current state in one
 * label and one image view. Content setters and state changes end in refreshContent(), which picks
 * the values, updates both subviews and then calls placeContent() to compute their frames. Inset
 * and bounds changes go straight to placeContent(), because the chosen content is still valid.
 */
#include "platform/uikit/UIButton.h"

#include <cmath>

UIButton::UIButton(UIButtonType type, CGRect frame) : UIControl(frame), type_(type) {
  setOpaque(false);
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setFont(UIFont::systemFontOfSize(15));
  titleLabel_->setHidden(true);
  imageView_ = std::make_shared<UIImageView>();
  imageView_->setHidden(true);
  // Both subviews must exist before refreshContent() uses them. The image view is added first, so
  // the title lies above it where they overlap.
  addSubview(imageView_);
  addSubview(titleLabel_);
  refreshContent();
}

template <class V>
const V* UIButton::valueFor(const std::map<unsigned, V>& values, UIControlState state) {
  // An exact match for the combined state wins over its parts. For selected plus highlighted, with
  // values only for highlighted and normal, the selected step finds nothing and the highlighted
  // value is returned. The pointer leads into the map, so it is good only until that entry is
  // erased.
  auto it = values.find(state);
  if (it != values.end()) return &it->second;
  // Combined states fall back on their parts: disabled, selected, highlighted, then normal.
  for (unsigned part : {unsigned(UIControlStateDisabled), unsigned(UIControlStateSelected),
                        unsigned(UIControlStateHighlighted)}) {
    if (!(state & part)) continue;
    auto p = values.find(part);
    if (p != values.end()) return &p->second;
  }
  auto n = values.find(UIControlStateNormal);
  return n == values.end() ? nullptr : &n->second;
}

void UIButton::setTitleForState(std::optional<std::string> title, UIControlState state) {
  // No value erases the entry, so the state goes back to the fallback of valueFor().
  if (title) titles_[state] = *title;
  else titles_.erase(state);
  refreshContent();
}

std::optional<std::string> UIButton::titleForState(UIControlState state) const {
  // Attributed titles come first, even when found by fallback: one set for normal hides a plain
  // title set for highlighted.
  if (auto a = valueFor(attributedTitles_, state)) return a->string();
  if (auto t = valueFor(titles_, state)) return *t;
  return std::nullopt;
}

void UIButton::setAttributedTitleForState(std::optional<NSAttributedString> title, UIControlState state) {
  if (title) attributedTitles_[state] = *title;
  else attributedTitles_.erase(state);
  refreshContent();
}

std::optional<NSAttributedString> UIButton::attributedTitleForState(UIControlState state) const {
  if (auto a = valueFor(attributedTitles_, state)) return *a;
  return std::nullopt;
}

void UIButton::setTitleColorForState(std::optional<UIColor> color, UIControlState state) {
  if (color) titleColors_[state] = *color;
  else titleColors_.erase(state);
  refreshContent();
}

UIColor UIButton::titleColorForState(UIControlState state) const {
  // An explicit colour, own or fallback, beats the defaults. A normal colour therefore also
  // applies when disabled, and the grey below is not reached.
  if (auto c = valueFor(titleColors_, state)) return *c;
  if (type_ == UIButtonTypeCustom) return UIColor::whiteColor();
  if (state & UIControlStateDisabled) return UIColor::colorWithWhiteAlpha(0.6, 1);
  return tintColor();
}

void UIButton::setImageForState(UIImagePtr image, UIControlState state) {
  // Null is never stored, so imageForState() returns null only when no entry fits.
  if (image) images_[state] = std::move(image);
  else images_.erase(state);
  refreshContent();
}

UIImagePtr UIButton::imageForState(UIControlState state) const {
  auto i = valueFor(images_, state);
  return i ? *i : nullptr;
}

void UIButton::setBackgroundImageForState(UIImagePtr image, UIControlState state) {
  if (image) backgroundImages_[state] = std::move(image);
  else backgroundImages_.erase(state);
  refreshContent();
}

UIImagePtr UIButton::backgroundImageForState(UIControlState state) const {
  auto i = valueFor(backgroundImages_, state);
  return i ? *i : nullptr;
}

UILabel* UIButton::titleLabel() {
  // Frames are brought up to date before the label is handed out. The button keeps ownership, so
  // the pointer must not outlive it.
  placeContent();
  return titleLabel_.get();
}

UIImageView* UIButton::imageView() {
  placeContent();
  return imageView_.get();
}

void UIButton::setContentEdgeInsets(UIEdgeInsets i) {
  contentEdgeInsets_ = i;
  placeContent();
}
void UIButton::setTitleEdgeInsets(UIEdgeInsets i) {
  titleEdgeInsets_ = i;
  placeContent();
}
void UIButton::setImageEdgeInsets(UIEdgeInsets i) {
  imageEdgeInsets_ = i;
  placeContent();
}

void UIButton::setEnabled(bool enabled) {
  // The base class goes first because refreshContent() reads state() and must see the new flag;
  // the same order holds for selected and highlighted.
  UIControl::setEnabled(enabled);
  refreshContent();
}
void UIButton::setSelected(bool selected) {
  UIControl::setSelected(selected);
  refreshContent();
}
void UIButton::setHighlighted(bool highlighted) {
  UIControl::setHighlighted(highlighted);
  refreshContent();
}

void UIButton::refreshContent() {
  UIControlState s = state();
  if (auto a = attributedTitleForState(s)) {
    // An attributed title brings its own styling, so the per-state title colour is applied only to
    // plain titles.
    titleLabel_->setAttributedText(*a);
  } else {
    auto t = titleForState(s);
    titleLabel_->setText(t.value_or(""));
    titleLabel_->setTextColor(titleColorForState(s));
  }
  titleLabel_->setHidden(titleLabel_->text().empty());
  UIImagePtr image = imageForState(s);
  imageView_->setImage(image);
  imageView_->setHidden(!image);
  // Placement comes last since it measures the text and image just set.
  placeContent();
}

void UIButton::placeContent() {
  CGRect content = UIEdgeInsetsInsetRect(bounds(), contentEdgeInsets_);
  UIImagePtr image = imageView_->image();
  CGSize imageSize = image ? image->size() : CGSizeZero;
  CGSize titleSize = titleLabel_->text().empty() ? CGSizeZero : titleLabel_->sizeThatFits(CGSizeZero);
  // The image keeps its full width and the title gets what is left, never below zero: in 100
  // points of content, a 30 point image cuts a 90 point title to 70.
  titleSize.width = std::max(0.0, std::min(titleSize.width, content.size.width - imageSize.width));
  double total = imageSize.width + titleSize.width;
  double x0;
  switch (contentHorizontalAlignment()) {
    case UIControlContentHorizontalAlignmentLeft:
    case UIControlContentHorizontalAlignmentLeading:
      x0 = content.origin.x;
      break;
    case UIControlContentHorizontalAlignmentRight:
    case UIControlContentHorizontalAlignmentTrailing:
      x0 = CGRectGetMaxX(content) - total;
      break;
    default:
      // Image and title are centred as one block. With 100 points of content, a 20 point image and
      // a 40 point title, x0 is 20 and the title starts at 40.
      x0 = content.origin.x + (content.size.width - total) / 2;
  }
  // Each part is aligned by its own height, so an image and a title of different heights get
  // different y values.
  auto yFor = [&](double h) {
    switch (contentVerticalAlignment()) {
      case UIControlContentVerticalAlignmentTop: return content.origin.y;
      case UIControlContentVerticalAlignmentBottom: return CGRectGetMaxY(content) - h;
      default: return content.origin.y + (content.size.height - h) / 2;
    }
  };
  // Edge insets move each part by half the difference of opposite insets, as the platform's
  // centred placement does.
  CGRect imageFrame = CGRectMake(x0 + (imageEdgeInsets_.left - imageEdgeInsets_.right) / 2,
                                 yFor(imageSize.height) + (imageEdgeInsets_.top - imageEdgeInsets_.bottom) / 2,
                                 imageSize.width, imageSize.height);
  CGRect titleFrame = CGRectMake(x0 + imageSize.width + (titleEdgeInsets_.left - titleEdgeInsets_.right) / 2,
                                 yFor(titleSize.height) + (titleEdgeInsets_.top - titleEdgeInsets_.bottom) / 2,
                                 titleSize.width, titleSize.height);
  imageView_->setFrame(imageFrame);
  titleLabel_->setFrame(titleFrame);
}

void UIButton::layoutSubviews() { placeContent(); }

CGSize UIButton::sizeThatFits(CGSize size) const {
  (void)size;
  // The wanted size ignores the proposed size and does not shorten the title as placeContent()
  // does.
  UIImagePtr image = imageForState(state());
  CGSize imageSize = image ? image->size() : CGSizeZero;
  CGSize titleSize = titleLabel_->text().empty() ? CGSizeZero : titleLabel_->sizeThatFits(CGSizeZero);
  double w = imageSize.width + titleSize.width + contentEdgeInsets_.left + contentEdgeInsets_.right;
  double h = std::max(imageSize.height, titleSize.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom;
  // Rounding up keeps a fractional text width from being cut: 60.3 becomes 61.
  return {std::ceil(w), std::ceil(h)};
}
