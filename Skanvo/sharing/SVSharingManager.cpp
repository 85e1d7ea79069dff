#include "Skanvo/sharing/SVSharingManager.h"

SVSharingManagerPtr SVSharingManager::sharedManager() {
  static const SVSharingManagerPtr shared = std::make_shared<SVSharingManager>();
  return shared;
}

void SVSharingManager::dismissAllPopovers() {}
