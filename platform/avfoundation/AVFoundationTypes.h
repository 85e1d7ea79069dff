// platform/avfoundation/AVFoundationTypes.h — the capture layer's enumerations, notification
// names and user-info keys, with the values the platform gives them, and the capture error value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

using AVMediaType = std::string;
inline const AVMediaType AVMediaTypeVideo = "vide";

enum class AVAuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

enum class AVCaptureFlashMode : int { Off = 0, On = 1, Auto = 2 };
enum class AVCaptureFocusMode : int { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class AVCaptureExposureMode : int { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2, Custom = 3 };
enum class AVCaptureVideoOrientation : int { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

// Why a running session stopped delivering (AVCaptureSessionInterruptionReasonKey).
enum class AVCaptureSessionInterruptionReason : int {
  VideoDeviceNotAvailableInBackground = 1,
  AudioDeviceInUseByAnotherClient = 2,
  VideoDeviceInUseByAnotherClient = 3,
  VideoDeviceNotAvailableWithMultipleForegroundApps = 4,
  VideoDeviceNotAvailableDueToSystemPressure = 5,
};

enum class AVCaptureSystemPressureLevel : int { Nominal, Fair, Serious, Critical, Shutdown };
struct AVCaptureSystemPressureState {
  AVCaptureSystemPressureLevel level = AVCaptureSystemPressureLevel::Nominal;
};

enum class AVCapturePhotoQualityPrioritization : int { Speed = 1, Balanced = 2, Quality = 3 };

inline const std::string AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";
inline const std::string AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";

inline const std::string AVVideoCodecKey = "AVVideoCodecKey";
inline const std::string AVVideoCodecTypeJPEG = "jpeg";
inline const std::string kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";
// Four-character code 'BGRA': 32-bit pixels stored as the bytes B, G, R, A.
inline constexpr std::uint32_t kCVPixelFormatType_32BGRA =
    (std::uint32_t('B') << 24) | (std::uint32_t('G') << 16) | (std::uint32_t('R') << 8) | std::uint32_t('A');

// Notifications. Session notifications carry the session as object, device notifications the
// device; they are posted on the default centre on the thread where the event happened.
inline const std::string AVCaptureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
inline const std::string AVCaptureSessionWasInterruptedNotification = "AVCaptureSessionWasInterruptedNotification";
inline const std::string AVCaptureSessionInterruptionEndedNotification = "AVCaptureSessionInterruptionEndedNotification";
inline const std::string AVCaptureDeviceSubjectAreaDidChangeNotification = "AVCaptureDeviceSubjectAreaDidChangeNotification";
// User-info keys: the error (an AVError dictionary, below) and the interruption reason (integer).
inline const std::string AVCaptureSessionErrorKey = "AVCaptureSessionErrorKey";
inline const std::string AVCaptureSessionInterruptionReasonKey = "AVCaptureSessionInterruptionReasonKey";

inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
enum : long {
  AVErrorUnknown = -11800,
  AVErrorDeviceNotConnected = -11814,
  AVErrorMediaServicesWereReset = -11819,
  AVErrorSessionNotRunning = -11803,
  AVErrorDeviceIsNotAvailableInBackground = -11837,
  AVErrorOperationNotAllowed = -11862,
  AVErrorApplicationIsNotAuthorizedToUseDevice = -11852,
};

// An error of the capture layer as it travels in a notification's user info: a dictionary with
// "domain" (AVFoundationErrorDomain), "code" and "NSLocalizedDescription".
PlistValue AVErrorToUserInfoValue(const NSError& error);
// The capture error held by `value`, or nullopt when the value is not such a dictionary (another
// kind of value, another domain, or no integer code).
std::optional<NSError> AVErrorFromUserInfoValue(const PlistValue& value);
