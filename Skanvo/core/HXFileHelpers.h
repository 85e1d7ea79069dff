// Skanvo/core/HXFileHelpers.h — plain functions over files and folders: size texts, unique file
// names, file-attribute dictionaries and directory listings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

// Keys of a file-attribute dictionary; each constant's text is its own name.
inline constexpr const char* kHXFileNameKey = "kHXFileNameKey";
inline constexpr const char* kHXFileTypeKey = "kHXFileTypeKey";
inline constexpr const char* kHXFileSizeKey = "kHXFileSizeKey";
inline constexpr const char* kHXFileDateKey = "kHXFileDateKey";
inline constexpr const char* kHXResourceURLKey = "kHXResourceURLKey";
inline constexpr const char* kHXFileBaseURLKey = "kHXFileBaseURLKey";
inline constexpr const char* kHXFileStatusKey = "kHXFileStatusKey";
// Values of kHXFileTypeKey and kHXFileStatusKey.
inline constexpr const char* kHXFileTypeFile = "kHXFileTypeFile";
inline constexpr const char* kHXFileTypeDirectory = "kHXFileTypeDirectory";
inline constexpr const char* kHXFileStatusReady = "kHXFileStatusReady";

// "--" for 0 bytes; otherwise the byte count in the platform's file count style ("1.5 MB").
std::string HXFileSizeString(std::uint64_t bytes);

// A name that does not exist yet in `folderPath`: `fileName` itself when free, else
// "<name without extension> (<n>).<extension>" for the first free n from 2. A name is taken when
// one of the folder's names is the same text in another Unicode spelling (composed or
// decomposed accents). The result fits the folder's file-name limit: the name without extension
// is shortened (on a UTF-8 character boundary) to leave room for the counter and extension.
// Fails when `fileName` is not a single path component (it comes from outside input), or when
// the extension alone leaves no room.
Result<std::string> HXUniqueFileName(const std::string& fileName, const std::string& folderPath);

// Makes an item under the name HXUniqueFileName picks, with `make`, which is given the item's
// path and must never replace an item: it fails with NSFileWriteFileExistsError when one stands
// there. Another run may take the free name between the pick and `make`; the next free name is
// tried then, up to 100 names, after which the last such failure is returned. Returns the name
// used, or the first other failure (of the pick or of `make`).
Result<std::string> HXMakeItemUnderUniqueFileName(const std::string& fileName, const std::string& folderPath,
                                                  const std::function<Result<void>(const std::filesystem::path&)>& make);

// The attribute dictionary of the item at `path` (keys above), or a null value: for an item
// that is neither a regular file nor a folder, and for an empty regular file. Folders are listed
// whatever size the file system reports for them. `error` is cleared first and set when the
// item's attributes cannot be read.
PlistValue HXFileAttributesAtPath(const std::string& path, NSError* error);

// True when `extension` equals one of `extensions`, compared in lower case.
bool HXFileHasExtension(const std::string& extension, const std::vector<std::string>& extensions);

// One attribute dictionary per item of the folder, in the order of the folder listing; with
// `extensions`, only items whose name's extension matches. Items without a dictionary are left
// out. An error when the folder cannot be listed.
Result<PlistArray> HXDirectoryContentsWithExtensions(const std::string& folderPath,
                                                     const std::vector<std::string>* extensions);
Result<PlistArray> HXDirectoryContents(const std::string& folderPath);
