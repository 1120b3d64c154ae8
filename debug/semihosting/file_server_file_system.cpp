#include "debug/semihosting/file_server_file_system.h"

#include "debug/threads/file_server_paths.h"
#include "foundation/text/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

const char* const FileServerFileSystem::kInvalidHandle = "Invalid file handle (%d)";
const char* const FileServerFileSystem::kNoAffinity =
    "File handle (%d) does not have thread affinity (%x) set for this thread (%d)";
const char* const FileServerFileSystem::kInvalidFindHandle =
    "Warning: Invalid find handle (%d) supplied.";

int FileServerFileSystem::HostOpenFlags(int flags) {
    int host = O_RDONLY;
    if ((flags & 0x2) != 0) {
        host = O_RDWR;
    } else if ((flags & 0x1) != 0) {
        host = O_WRONLY;
    }
    const struct {
        int target;
        int host;
    } bits[] = {{0x10, O_APPEND}, {0x20, O_CREAT}, {0x40, O_TRUNC}, {0x400, O_EXCL}};
    for (const auto& bit : bits) {
        if ((flags & bit.target) != 0) {
            host |= bit.host;
        }
    }
    return host;
}

unsigned FileServerFileSystem::HostOpenMode(int mode) {
    unsigned host = 0;
    if ((mode & 0x400) != 0) {
        host |= S_IRUSR;
    }
    if ((mode & 0x200) != 0) {
        host |= S_IWUSR;
    }
    return host;
}

std::uint32_t FileServerFileSystem::AffinityMask(int flags, std::uint32_t thread) {
    const std::uint32_t named = (static_cast<std::uint32_t>(flags) >> 16) & 0xFu;
    return named != 0 ? named : ThreadBit(thread);
}

int FileServerFileSystem::Open(const std::string& path, int flags, int mode, std::uint32_t thread) {
    const int descriptor = ::open(path.c_str(), HostOpenFlags(flags), HostOpenMode(mode));
    if (descriptor == -1) {
        throw FileServerError("Failed to open " + path, errno);
    }
    FileEntry entry;
    entry.affinity = AffinityMask(flags, thread);
    entry.descriptor = FileHandle(descriptor, [](int held) { ::close(held); });
    files_[descriptor] = entry;
    return descriptor;
}

void FileServerFileSystem::CheckAccess(int descriptor, std::uint32_t thread) const {
    const auto found = files_.find(descriptor);
    if (found == files_.end()) {
        throw FileServerError(zel::format_text(kInvalidHandle, descriptor), EBADF);
    }
    if ((found->second.affinity & ThreadBit(thread)) == 0) {
        throw FileServerError(
            zel::format_text(kNoAffinity, descriptor, found->second.affinity, int(thread)), EBADF);
    }
}

void FileServerFileSystem::Close(int descriptor, std::uint32_t thread) {
    CheckAccess(descriptor, thread);
    files_.erase(descriptor);
}

void FileServerFileSystem::AddFind(std::uint32_t thread, const FindHandle& handle) {
    finds_[thread].emplace(static_cast<int>(handle.get()), handle);
}

FileServerFileSystem::FindHandle FileServerFileSystem::LookupFind(int handle,
                                                                  std::uint32_t thread) const {
    const auto threadFinds = finds_.find(thread);
    if (threadFinds != finds_.end()) {
        const auto found = threadFinds->second.find(handle);
        if (found != threadFinds->second.end()) {
            return found->second;
        }
    }
    throw FileServerError(zel::format_text(kInvalidFindHandle, handle), EBADF);
}

void FileServerFileSystem::CloseFind(int handle, std::uint32_t thread) {
    LookupFind(handle, thread);
    finds_[thread].erase(handle);
}

void FileServerFileSystem::ReleaseThread(std::uint32_t thread) {
    const std::uint32_t bit = ThreadBit(thread);
    for (auto entry = files_.begin(); entry != files_.end();) {
        entry->second.affinity &= ~bit;
        entry = entry->second.affinity == 0 ? files_.erase(entry) : std::next(entry);
    }
    finds_[thread].clear();
}
