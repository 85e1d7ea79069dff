// HXCamera/HXCameraConstants.h — the camera framework's device test, layout constants, icons
// and texts. Each is made once, on first use (thread-safe), and kept for the process; texts
// therefore follow the language active when they were first used.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/locale/NSBundle.h"

// Folder name of the camera framework's resources inside the app's resources.
inline constexpr const char* kHXCameraBundleName = "com.halvorix.HXCamera.bundle";

// True when the device's user-interface idiom is pad.
bool isTablet();
// The camera framework's resource bundle (nullptr when its folder is missing: texts then show
// their English keys and icons are absent).
std::shared_ptr<NSBundle> cameraBundle();
inline constexpr CGFloat defaultSpacing = 16;
inline constexpr CGSize shutterButtonSize{76, 76};
inline constexpr CGFloat actionButtonHeight = 32;
// Columns of the photo picker's grid: 4 on a tablet, else 3.
int imagePickerColumns();

// The framework's icons, by name from the camera bundle (this platform has no system symbol
// set, so the bundle's image of the symbol's name serves on every version).
namespace Images {
// "Focus" and "Shutter": the camera screen cannot run without them; a missing one stops the
// program with a message naming the file.
UIImagePtr focus();
UIImagePtr shutter();
UIImagePtr cameraIcon();
// Flash mode 0 off, 1 on, 2 auto; any other value gives nullptr.
UIImagePtr flashIcon(int flashSetting);
UIImagePtr chevronRight();
UIImagePtr photoIcon(bool batchModeEnabled);
UIImagePtr crop();
UIImagePtr clearImage();
// An image of the camera bundle by name (nullptr when absent), e.g. "square.stack.3d.up".
UIImagePtr bundleImage(const std::string& name);
}  // namespace Images

// The framework's texts from the table "Localizable" of the camera bundle, the English text as
// key (and as the fallback).
namespace Strings {
const std::string& ok();  // "OK"
const std::string& process();  // "Process"
const std::string& cancel();  // "Cancel"
const std::string& settings();  // "Settings"
const std::string& discard();  // "Discard"
const std::string& resume();  // "Resume"
const std::string& importString();  // "Import"
const std::string& flashOff();  // "Flash Off"
const std::string& flashOn();  // "Flash On"
const std::string& flashAuto();  // "Flash Auto"
const std::string& flashSet();  // "Flash Set"
const std::string& autoCropOn();  // "Auto Crop On"
const std::string& autoCropOff();  // "Auto Crop Off"
const std::string& selected();  // "Selected"
const std::string& photoLibrary();  // "Photo Library"
const std::string& batchModeOn();  // "Batch Mode On"
const std::string& batchModeOff();  // "Batch Mode Off"
const std::string& batchModeHelperText();  // "Toggle batch mode"
const std::string& autoCropHelperText();  // "Toggle auto-crop"
const std::string& photoAlbumHelperText();  // "Import from Photos library"
const std::string& tapHereToChange();  // "Tap here to change"
const std::string& cameraAccessDeniedMessage();  // "Skanvo doesn't have permission to use the camera, please change privacy settings"
const std::string& cameraError();  // "Camera Error"
const std::string& cameraResumeError();  // "Camera could not be resumed."
const std::string& genericCameraUnavailableError();  // "Camera is currently unavailable."
const std::string& configFailed();  // "Configuration Failed"
const std::string& photosAccessRestrictedTitle();  // "Photos Access Restricted"
const std::string& photosAccessRestrictedMessage();  // "Institutional controls or parental controls on this device have restricted access to your photos."
const std::string& photosAccessDeniedTitle();  // "Photos Access Needed"
const std::string& photosAccessDeniedMessage();  // "To scan photos with Skanvo, please allow access to your photos in Settings."
const std::string& photoImportFailed();  // "The photo selected could not be imported into Skanvo"
const std::string& photoCaptureFailed();  // "There was an error with the device's camera."
const std::string& discardImagesTitle();  // "Discard Images?"
const std::string& discardImagesBatchModeMessage();  // "Disabling batch mode will discard the %d image(s) you have imported. Remove the imported images?"
const std::string& discardImagesCancelMessage();  // "You have %d image(s) that have not been processed. Remove the imported images?"
}  // namespace Strings
