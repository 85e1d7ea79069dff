// HXCamera/HXTemporaryImageFile.h — writing a captured photo into the app's temporary folder.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/URL.h"

// Writes `bytes` to "<tmp>/skanvo_img_<seconds since 1970>.jpeg" (the time as its shortest
// decimal with a point; `atSeconds`, else now) in the app's temporary folder, never over an
// existing file: when the name is taken, the next larger time value names the file. The bytes
// are written and flushed under a hidden name and linked to the final name in one step, so no
// reader sees a partial photo. Returns the URL meant for the photo and the outcome; a failure
// (NSCocoaErrorDomain, NSFileWriteUnknownError) leaves no file behind.
std::pair<URL, Result<void>> writeNewTemporaryImageFile(const std::vector<std::uint8_t>& bytes,
                                                        std::optional<double> atSeconds = std::nullopt);
