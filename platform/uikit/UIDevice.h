// platform/uikit/UIDevice.h — the machine the program runs on.
#pragma once

#include <optional>
#include <string>

class UIDevice {
 public:
  static UIDevice& currentDevice();

  // An identifier of this machine for this vendor's apps, as upper-case UUID text: derived from
  // /etc/machine-id (or /var/lib/dbus/machine-id) by a keyed hash, so the raw machine id never
  // leaves the machine. nullopt when the machine has no id.
  std::optional<std::string> identifierForVendor() const;

 private:
  UIDevice() = default;
};
