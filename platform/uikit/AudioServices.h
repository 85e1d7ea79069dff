// platform/uikit/AudioServices.h — system sounds and vibration. There is no vibration motor on
// a Linux machine; each request is recorded (AudioServicesPlayedSystemSounds) so the program's
// and the tests' view of what was asked is exact.
#pragma once

#include <cstdint>
#include <vector>

using SystemSoundID = std::uint32_t;
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 0x00000FFF;

void AudioServicesPlaySystemSound(SystemSoundID sound);
void AudioServicesPlayAlertSound(SystemSoundID sound);
// Every sound requested so far, oldest first.
std::vector<SystemSoundID> AudioServicesPlayedSystemSounds();
void AudioServicesClearPlayedSystemSounds();
