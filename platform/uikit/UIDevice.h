// platform/uikit/UIDevice.h — the machine the program runs on: its vendor identifier, the
// interface idiom (phone unless set, or $SKANVO_IDIOM=pad) and the device orientation.
#pragma once

#include <optional>
#include <string>

enum UIUserInterfaceIdiom : int {
  UIUserInterfaceIdiomUnspecified = -1,
  UIUserInterfaceIdiomPhone = 0,
  UIUserInterfaceIdiomPad = 1,
};

enum UIDeviceOrientation : int {
  UIDeviceOrientationUnknown = 0,
  UIDeviceOrientationPortrait = 1,
  UIDeviceOrientationPortraitUpsideDown = 2,
  UIDeviceOrientationLandscapeLeft = 3,
  UIDeviceOrientationLandscapeRight = 4,
  UIDeviceOrientationFaceUp = 5,
  UIDeviceOrientationFaceDown = 6,
};

// Posted (object: none) when the orientation changes while notifications are generated.
inline const std::string UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIDevice {
 public:
  static UIDevice& currentDevice();

  // An identifier of this machine for this vendor's apps, as upper-case UUID text: derived from
  // /etc/machine-id (or /var/lib/dbus/machine-id) by a keyed hash, so the raw machine id never
  // leaves the machine. nullopt when the machine has no id.
  std::optional<std::string> identifierForVendor() const;

  UIUserInterfaceIdiom userInterfaceIdiom() const;
  void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { idiom_ = idiom; }
  // "iPhone" or "iPad" by the idiom.
  std::string model() const;
  // The name the user gave this machine: its host name ("localhost" when it has none), unless
  // setName gave another (tests).
  std::string name() const;
  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  // The system version the program presents itself as ("17.0").
  std::string systemVersion() const { return "17.0"; }
  std::string systemName() const { return "iOS"; }

  UIDeviceOrientation orientation() const { return orientation_; }
  // A change of the device's orientation (tests, the command line); posts the notification
  // when it changed and notifications are being generated.
  void setOrientation(UIDeviceOrientation o);
  void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
  void endGeneratingDeviceOrientationNotifications() {
    if (generating_ > 0) --generating_;
  }
  bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

 private:
  UIDevice() = default;
  std::optional<UIUserInterfaceIdiom> idiom_;
  std::optional<std::string> name_;
  UIDeviceOrientation orientation_ = UIDeviceOrientationPortrait;
  int generating_ = 0;
};
