// Skanvo/sharing/HXMailPresenter+Skanvo.h — what the app adds to the shared mail presenter: the
// MIME types of its attachments and the body every shared file goes out with.
#pragma once

#include <string>

#include "HXCommon/HXMailPresenter.h"

namespace HXMailPresenter_Skanvo {

// The attachment type for a path extension, in any case: "pdf" application/pdf, "skv"
// application/skanvo, "jpg" image/jpeg, "zip" application/zip; anything else application/pdf.
std::string mimeTypeForExtension(const std::string& extension);

// Makes the shared presenter ask mimeTypeForExtension for every attachment (once per run).
void install();

// The one attachment `path` and the body: with the user default "ShowEmailSignature" on,
// "Created with Skanvo.\n" and the maker's download link (https://<"skanvo.web_host">/link?app=scanner);
// otherwise the empty text. The type text is not used.
void configureForAttachmentOfType(HXMailPresenter& presenter, const std::string& path, const std::string& type);
// configureForAttachmentOfType with the path's extension in upper case.
void configureForAttachmentWithTypeFromExtension(HXMailPresenter& presenter, const std::string& path);

// The download link the signature names.
std::string downloadLink();

}  // namespace HXMailPresenter_Skanvo
