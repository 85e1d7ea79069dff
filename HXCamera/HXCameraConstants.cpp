// HXCamera/HXCameraConstants.cpp — see HXCameraConstants.h.
#include "HXCamera/HXCameraConstants.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/imageio/ImageIO.h"
#include "platform/uikit/UIDevice.h"

// Supplies the camera screens with the device class, the resource bundle, icons and texts, each
// worked out at its first request and then kept for the process. Icons are looked up through
// bundleImage, which reads PNG files of the camera bundle under a lock; focus and shutter add
// required on top, which aborts on a missing picture, while the other icons may come back as
// nullptr. Texts go through localized, with one accessor per text generated by a macro. All icons
// and texts rest on cameraBundle, so its first result decides both for the rest of the run.
bool isTablet() {
  static const bool tablet = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
  return tablet;
}

std::shared_ptr<NSBundle> cameraBundle() {
  // A null result is kept like any other: if the folder is absent at the first call, the bundle
  // stays null until the process ends.
  static const std::shared_ptr<NSBundle> bundle =
      NSBundle::bundleWithPath(NSBundle::mainBundle()->bundlePath() / kHXCameraBundleName);
  return bundle;
}

int imagePickerColumns() {
  static const int columns = isTablet() ? 4 : 3;
  return columns;
}

namespace Images {

UIImagePtr bundleImage(const std::string& name) {
  // Each image is read once and shared.
  static std::mutex mutex;
  static std::map<std::string, UIImagePtr> cache;
  // Held across lookup, file read and insertion, so two threads asking for the same new name
  // cannot both load it. The second waits and finds the entry.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  UIImagePtr image;
  if (auto bundle = cameraBundle()) {
    if (auto path = bundle->pathForResource(name, "png")) {
      if (auto loaded = UIImageWithContentsOfFile(path->string())) image = *loaded;
    }
  }
  // Failures are stored too: without a bundle, a file or readable data the entry is nullptr, and
  // later calls for that name return it without going to disk again.
  cache[name] = image;
  return image;
}

namespace {
// Turns the nullptr of bundleImage into a stop of the program. It is called from static
// initialisers, so the check runs once per picture, at its first use.
UIImagePtr required(const char* name) {
  UIImagePtr image = bundleImage(name);
  if (!image) {
    std::fprintf(stderr, "HXCamera: the image \"%s\" is missing from %s\n", name, kHXCameraBundleName);
    std::abort();
  }
  return image;
}
}  // namespace

UIImagePtr focus() {
  static const UIImagePtr image = required("Focus");
  return image;
}
UIImagePtr shutter() {
  static const UIImagePtr image = required("Shutter");
  return image;
}
UIImagePtr cameraIcon() { return bundleImage("camera.fill"); }
UIImagePtr flashIcon(int flashSetting) {
  switch (flashSetting) {
    case 0: return bundleImage("bolt.slash");
    case 1: return bundleImage("bolt");
    case 2: return bundleImage("bolt.badge.a");
    default: return nullptr;
  }
}
UIImagePtr chevronRight() { return bundleImage("chevron.right"); }
UIImagePtr photoIcon(bool batchModeEnabled) { return bundleImage(batchModeEnabled ? "photo.on.rectangle" : "photo"); }
UIImagePtr crop() { return bundleImage("crop"); }
UIImagePtr clearImage() { return bundleImage("xmark"); }

}  // namespace Images

namespace Strings {
namespace {
std::string localized(const char* key) {
  return NSLocalizedStringFromTableInBundle(key, "Localizable", cameraBundle(), "");
}
}  // namespace
// Each use expands to a function with its own static, so the lookup runs once even with several
// threads and the returned reference stays valid.
#define HX_CAMERA_STRING(name, key)            \
  const std::string& name() {                  \
    static const std::string text = localized(key); \
    return text;                               \
  }
// The second argument is both lookup key and fallback text, so rewording it here also means
// changing the key in the translation tables. The two discard messages carry a %d that the caller
// fills in: with 3 images the cancel message begins "You have 3 image(s)".
HX_CAMERA_STRING(ok, "OK")
HX_CAMERA_STRING(process, "Process")
HX_CAMERA_STRING(cancel, "Cancel")
HX_CAMERA_STRING(settings, "Settings")
HX_CAMERA_STRING(discard, "Discard")
HX_CAMERA_STRING(resume, "Resume")
HX_CAMERA_STRING(importString, "Import")
HX_CAMERA_STRING(flashOff, "Flash Off")
HX_CAMERA_STRING(flashOn, "Flash On")
HX_CAMERA_STRING(flashAuto, "Flash Auto")
HX_CAMERA_STRING(flashSet, "Flash Set")
HX_CAMERA_STRING(autoCropOn, "Auto Crop On")
HX_CAMERA_STRING(autoCropOff, "Auto Crop Off")
HX_CAMERA_STRING(selected, "Selected")
HX_CAMERA_STRING(photoLibrary, "Photo Library")
HX_CAMERA_STRING(batchModeOn, "Batch Mode On")
HX_CAMERA_STRING(batchModeOff, "Batch Mode Off")
HX_CAMERA_STRING(batchModeHelperText, "Toggle batch mode")
HX_CAMERA_STRING(autoCropHelperText, "Toggle auto-crop")
HX_CAMERA_STRING(photoAlbumHelperText, "Import from Photos library")
HX_CAMERA_STRING(tapHereToChange, "Tap here to change")
HX_CAMERA_STRING(cameraAccessDeniedMessage, "Skanvo doesn't have permission to use the camera, please change privacy settings")
HX_CAMERA_STRING(cameraError, "Camera Error")
HX_CAMERA_STRING(cameraResumeError, "Camera could not be resumed.")
HX_CAMERA_STRING(genericCameraUnavailableError, "Camera is currently unavailable.")
HX_CAMERA_STRING(configFailed, "Configuration Failed")
HX_CAMERA_STRING(photosAccessRestrictedTitle, "Photos Access Restricted")
HX_CAMERA_STRING(photosAccessRestrictedMessage, "Institutional controls or parental controls on this device have restricted access to your photos.")
HX_CAMERA_STRING(photosAccessDeniedTitle, "Photos Access Needed")
HX_CAMERA_STRING(photosAccessDeniedMessage, "To scan photos with Skanvo, please allow access to your photos in Settings.")
HX_CAMERA_STRING(photoImportFailed, "The photo selected could not be imported into Skanvo")
HX_CAMERA_STRING(photoCaptureFailed, "There was an error with the device's camera.")
HX_CAMERA_STRING(discardImagesTitle, "Discard Images?")
HX_CAMERA_STRING(discardImagesBatchModeMessage, "Disabling batch mode will discard the %d image(s) you have imported. Remove the imported images?")
HX_CAMERA_STRING(discardImagesCancelMessage, "You have %d image(s) that have not been processed. Remove the imported images?")
#undef HX_CAMERA_STRING
}  // namespace Strings
