// Recorders for haptic feedback and system sounds.
#include <mutex>

#include "platform/uikit/AudioServices.h"
#include "platform/uikit/UIFeedbackGenerator.h"

namespace {
std::mutex recordMutex;  // guards both logs
// Callers must hold recordMutex for as long as they use the returned reference. The function-local
// static is built on first use, so it is ready even for calls made during static initialisation.
std::vector<UIFeedbackRecord>& feedback() {
  static std::vector<UIFeedbackRecord> log;
  return log;
}
std::vector<SystemSoundID>& sounds() {
  static std::vector<SystemSoundID> log;
  return log;
}
}  // namespace

std::vector<UIFeedbackRecord> UIFeedbackGenerator::feedbackLog() {
  std::lock_guard lock(recordMutex);
  // The copy is made before the lock is released, so the caller's log is a snapshot.
  return feedback();
}

void UIFeedbackGenerator::clearFeedbackLog() {
  std::lock_guard lock(recordMutex);
  feedback().clear();
}

void UIFeedbackGenerator::record(UIFeedbackRecord r) {
  std::lock_guard lock(recordMutex);
  feedback().push_back(std::move(r));
}

void AudioServicesPlaySystemSound(SystemSoundID sound) {
  std::lock_guard lock(recordMutex);
  sounds().push_back(sound);
}

// Takes no lock here: recordMutex is not recursive, and the call locks it.
void AudioServicesPlayAlertSound(SystemSoundID sound) { AudioServicesPlaySystemSound(sound); }

std::vector<SystemSoundID> AudioServicesPlayedSystemSounds() {
  std::lock_guard lock(recordMutex);
  return sounds();
}

void AudioServicesClearPlayedSystemSounds() {
  std::lock_guard lock(recordMutex);
  sounds().clear();
}
