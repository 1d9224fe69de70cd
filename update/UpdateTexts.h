// The update's fixed texts and names, written once.
#pragma once

#include "core/Tunewright.h"
#include "core/TunewrightWords.h"

namespace cl::update {

// In the application folder (AppPath).
inline constexpr const char* kProgramFile = core::kTunewrightFile;
inline constexpr const char* kBackupPrefix = "Tmp";  // AppPath + "Tmp" + "Tunewright.exe"

// Tunewright command words around every request to the server.
using core::kWordIeConfig;
using core::kWordIeUnconfig;

// Status texts.
inline constexpr const char* kNoConnection =
    "The connection can't be established at this time. Please try again later.";
inline constexpr const char* kUpToDate = "Your version is up to date, no update necessary";
inline constexpr const char* kNewVersion =
    "There is a new version available <<version %s>>, press the download button to start "
    "updating to the latest version.";
inline constexpr const char* kRequestingFile = "Requesting file";
inline constexpr const char* kDownloading = "Downloading...";
inline constexpr const char* kDownloadComplete = "Download complete";
inline constexpr const char* kRequestFailed =
    "\nThe request couldn't be processed at this time. Please try again later.";

// Ours: why a downloaded program was not installed (followed by kRequestFailed).
inline constexpr const char* kNoSignature = "The update has no signature on the server.";
inline constexpr const char* kBadSignature =
    "The update's signature does not match: the file was not installed.";
inline constexpr const char* kNoPublicKey =
    "No valid update key is set (UpdatePublicKey): the file was not installed.";
inline constexpr const char* kNoVerifiedVersion =
    "The update's version cannot be read: the file was not installed.";
inline constexpr const char* kOlderVersion =
    "The update is older than the installed version: the file was not installed.";
// Shown alone: the other update is no failed request.
inline constexpr const char* kUpdateBusy = "Another update of Tunewright is under way.";
inline constexpr const char* kTooLarge = "The update is larger than any Tunewright can be.";
inline constexpr const char* kCannotWrite =
    "The update cannot be written to the application folder.";

// Sent with the program request, as the server has always received it.
inline constexpr const char* kRequestHeaders = "Content-Type: application/x-www-form-urlencoded";
inline constexpr const char* kUserAgent = "Cloakline";

}  // namespace cl::update
