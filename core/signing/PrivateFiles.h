// The user's certificate folder on disk, one source per system (PrivateFiles_posix.cpp,
// PrivateFiles_win.cpp): where it is, and files in it read and written as the user's alone.
#pragma once

#include "Bytes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::signing {

// VELMORA_CERT_DIR when set; else %APPDATA%\Velmora\certificates on Windows and
// $XDG_CONFIG_HOME/velmora-installer/certificates (~/.config/... without it) elsewhere.
// Empty when none can be found (no home folder).
std::string DefaultCertificateFolder();

// `folder` + separator + `name`.
std::string PathIn(const std::string& folder, const std::string& name);

// A whole file of at most 1 MiB; nullopt when it does not exist. Throws SigningError
// (Unreadable) naming it for anything else.
std::optional<Bytes> ReadSmallFile(const std::string& path);

// The same, a missing file being Unreadable too.
Bytes ReadRequiredFile(const std::string& path);

// Makes `folder` (and its parents) if needed, the user's alone, then puts `files` (name,
// content) into it, each written beside under a temporary name and renamed over the old one,
// and removes `remove` (names). Throws SigningError (FolderNotSaved) naming the folder.
void SavePrivateFiles(const std::string& folder, const std::vector<std::pair<std::string, Bytes>>& files,
                      const std::vector<std::string>& remove);

// The system's steps of SavePrivateFiles; each throws SigningError (FolderNotSaved) naming
// `folder`, except DiscardFile, which cleans up after a failure.
void MakePrivateFolder(const std::string& folder);
void WritePrivateFile(const std::string& folder, const std::string& path, const Bytes& content);
void MoveIntoPlace(const std::string& folder, const std::string& from, const std::string& to);
void RemoveFileIfPresent(const std::string& folder, const std::string& path);
void DiscardFile(const std::string& path);

}  // namespace velmora::signing
