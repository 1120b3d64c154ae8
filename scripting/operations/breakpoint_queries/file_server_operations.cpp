// The handler's file-server and shared-library path operations: the root and current directory
// the file server places target paths under, the host path of a target path, whether a target
// keeps records of its own, and the shared-library search paths.

#include "debug/facade/vorn.h"
#include "debug/semihosting/file_server_path.h"
#include "debug/targets/target.h"
#include "debug/threads/file_server_paths.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/list_arguments.h"
#include "scripting/operations/io/output_kinds.h"
#include "scripting/values/any.h"

namespace Scripting {

namespace {

std::string RefusedDirectory(const std::string& cwd, const char* what, const std::string& root) {
    return "CWD('" + cwd + "')" + what + "Root('" + root + "') is not empty";
}

// Why the directory cannot serve with the root; empty when it can.
std::string DirectoryRefusal(const std::string& root, const std::string& cwd) {
    const PathRoot kind = PathRootKind(cwd);
    if (root.empty()) {
        return kind == PathRoot::relative
                   ? "CWD('" + cwd + "') is not an absolute path but Root('') is empty"
                   : std::string();
    }
    switch (kind) {
    case PathRoot::network:
        return RefusedDirectory(cwd, "  has a UNC specification but ", root);
    case PathRoot::drive:
        return RefusedDirectory(cwd, " has a drive specification but ", root);
    case PathRoot::device:
        return RefusedDirectory(cwd, " has a device specification but ", root);
    default:
        return std::string();
    }
}

} // namespace

STPID Handler::FileServerRecordOwner(bool global) {
    return global ? STPID() : CheckedCurrentTarget(true);
}

void Handler::StoreFileServerRoot(const std::string& root, const std::string& cwd, bool global) {
    const STPID owner = FileServerRecordOwner(global);
    FileServerSettings settings = registry_->targetView.GetFileServerSettings(owner);
    settings.root = ConvertPathSeparators(root);
    settings.currentDirectory.clear();
    const std::string directory = cwd.empty() ? std::string("/") : cwd;
    const std::string refusal = DirectoryRefusal(settings.root, directory);
    if (refusal.empty()) {
        settings.currentDirectory = ConvertPathSeparators(directory);
    }
    // A refused directory still leaves the new root, with no directory, in the record.
    registry_->targetView.SetFileServerSettings(owner, settings);
    if (!refusal.empty()) {
        ThrowError(refusal);
    }
}

void Handler::SetFileServerRoot(const std::string& root) {
    StoreFileServerRoot(root, std::string(), false);
}

void Handler::SetFileServerRoot(const std::string& root, const std::string& cwd) {
    StoreFileServerRoot(root, cwd, false);
}

void Handler::SetFileServerRoot(const std::string& root, const std::string& cwd, bool global) {
    StoreFileServerRoot(root, cwd, global);
}

void Handler::SetFileServerPath(const std::string& cwd) {
    StoreFileServerRoot(std::string(), cwd, false);
}

void Handler::SetFileServerPath(const std::string& cwd, bool global) {
    StoreFileServerRoot(std::string(), cwd, global);
}

std::string Handler::GetFileServerPath() {
    return GetFileServerPath(false);
}

std::string Handler::GetFileServerPath(bool global) {
    const FileServerSettings settings =
        registry_->targetView.GetFileServerSettings(FileServerRecordOwner(global));
    // The directory as the target sees it: below the root, or where it lies without one.
    return ResolveFileServerPath(settings.root, settings.currentDirectory, std::string(), false,
                                 '/')
        .second;
}

std::string Handler::GetFileServerRoot() {
    return GetFileServerRoot(false, false);
}

std::string Handler::GetFileServerRoot(bool unused) {
    return GetFileServerRoot(unused, false);
}

std::string Handler::GetFileServerRoot(bool, bool global) {
    return registry_->targetView.GetFileServerSettings(FileServerRecordOwner(global)).root;
}

std::string Handler::MakeFileServerPath(const std::string& path) {
    return MakeFileServerPath(path, false);
}

std::string Handler::MakeFileServerPath(const std::string& path, bool global) {
    const FileServerSettings settings =
        registry_->targetView.GetFileServerSettings(FileServerRecordOwner(global));
    // Under a root the target reaches nothing outside it; without one the host path is the
    // path as written.
    try {
        return ResolveFileServerPath(settings.root, settings.currentDirectory, path,
                                     !settings.root.empty(), '/')
            .first;
    } catch (const FileServerError& error) {
        ThrowError(error.what());
    }
}

void Handler::UseTargetSpecificFileServer(bool on) {
    registry_->targetView.UseTargetSpecificFileServer(CheckedCurrentTarget(true), on);
}

bool Handler::IsUsingTargetSpecificFileServer() {
    return registry_->targetView.IsUsingTargetSpecificFileServer(CheckedCurrentTarget(true));
}

void Handler::UseTargetSpecificSharedLibraryPaths(bool on) {
    registry_->targetView.UseTargetSpecificSharedLibraryPaths(CheckedCurrentTarget(true), on);
}

bool Handler::IsUsingTargetSpecificSharedLibraryPaths() {
    return registry_->targetView.IsUsingTargetSpecificSharedLibraryPaths(
        CheckedCurrentTarget(true));
}

void Handler::SetSharedLibraryPath(const Any& paths) {
    SetSharedLibraryPath(paths, false);
}

void Handler::SetSharedLibraryPath(const Any& paths, bool global) {
    // A plain text is refused rather than taken as a list of its characters.
    std::vector<std::string> searchPaths = StringListArgument(paths);
    const STPID owner = FileServerRecordOwner(global);
    FileServerSettings settings = registry_->targetView.GetSharedLibrarySettings(owner);
    settings.searchPaths = std::move(searchPaths);
    registry_->targetView.SetSharedLibrarySettings(owner, settings);
}

Any Handler::GetSharedLibraryPath() {
    return GetSharedLibraryPath(false);
}

Any Handler::GetSharedLibraryPath(bool global) {
    return Any(
        registry_->targetView.GetSharedLibrarySettings(FileServerRecordOwner(global)).searchPaths);
}

void Handler::SetFileServerOutput() {
    SetFileServerOutput(Any());
}

void Handler::SetFileServerOutput(const Any& callback) {
    BeginCall();
    RegisterWriter(output_kind::file_server, callback);
}

void Handler::SetVerboseFileServerOutput() {
    SetVerboseFileServerOutput(Any(), false);
}

void Handler::SetVerboseFileServerOutput(const Any& callback) {
    SetVerboseFileServerOutput(callback, false);
}

void Handler::SetVerboseFileServerOutput(const Any& callback, bool global) {
    BeginCall();
    RegisterWriter(output_kind::verbose_file_server, callback);
    const STPID owner = FileServerRecordOwner(global);
    FileServerSettings settings = registry_->targetView.GetFileServerSettings(owner);
    settings.verbose = true;
    registry_->targetView.SetFileServerSettings(owner, settings);
}

} // namespace Scripting
