// Skanvo/core/CloudManager.h — where the document packages live.
#pragma once

#include "platform/base/URL.h"

class CloudManager {
 public:
  // The single instance, created once on first use (thread-safe).
  static CloudManager& sharedManager();

  // The documents directory (Library/Documents of the app home); every package lives directly in
  // it. Created with intermediate folders when it does not exist yet.
  URL documentsDirectoryURL() const;
  // The data directory: the app's Library folder.
  URL dataDirectoryURL() const;
  // Documents are kept on this machine only.
  bool isCloudEnabled() const { return false; }

 private:
  CloudManager() = default;
};
