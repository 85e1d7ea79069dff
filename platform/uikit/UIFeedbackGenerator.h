// platform/uikit/UIFeedbackGenerator.h — haptic feedback. A Linux machine has no haptics; each
// request is recorded so that the program's and the tests' view of what was asked is exact.
#pragma once

#include <string>
#include <vector>

enum UIImpactFeedbackStyle : int {
  UIImpactFeedbackStyleLight = 0,
  UIImpactFeedbackStyleMedium = 1,
  UIImpactFeedbackStyleHeavy = 2,
  UIImpactFeedbackStyleSoft = 3,
  UIImpactFeedbackStyleRigid = 4,
};
enum UINotificationFeedbackType : int {
  UINotificationFeedbackTypeSuccess = 0,
  UINotificationFeedbackTypeWarning = 1,
  UINotificationFeedbackTypeError = 2,
};

struct UIFeedbackRecord {
  std::string kind;  // "impact", "notification", "selection"
  int value = 0;     // the style or type
};

class UIFeedbackGenerator {
 public:
  virtual ~UIFeedbackGenerator() = default;
  void prepare() { prepared_ = true; }
  bool isPrepared() const { return prepared_; }
  static std::vector<UIFeedbackRecord> feedbackLog();
  static void clearFeedbackLog();

 protected:
  static void record(UIFeedbackRecord r);

 private:
  bool prepared_ = false;
};

class UIImpactFeedbackGenerator : public UIFeedbackGenerator {
 public:
  explicit UIImpactFeedbackGenerator(UIImpactFeedbackStyle style = UIImpactFeedbackStyleMedium) : style_(style) {}
  void impactOccurred() { record({"impact", style_}); }

 private:
  UIImpactFeedbackStyle style_;
};

class UINotificationFeedbackGenerator : public UIFeedbackGenerator {
 public:
  void notificationOccurred(UINotificationFeedbackType type) { record({"notification", type}); }
};

class UISelectionFeedbackGenerator : public UIFeedbackGenerator {
 public:
  void selectionChanged() { record({"selection", 0}); }
};
