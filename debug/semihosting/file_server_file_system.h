#pragma once

// The host files and find handles that the threads of one target hold through their file
// servers. The target sees the host's own descriptor numbers; each descriptor carries the set of
// hardware threads that may use it, so that threads sharing a program can share its files
// while another thread's requests are refused.

#include "foundation/base/shared_resource.h"

#include <cstdint>
#include <map>
#include <string>

class FileServerFileSystem {
public:
    // Descriptors and find handles: -1 is none.
    struct FileHandleTraits {
        static constexpr int none() noexcept { return -1; }
        static constexpr bool valid(long value) noexcept { return value >= 0; }
    };
    // A host descriptor, closed when the last holder lets go.
    using FileHandle = zel::shared_resource<int, FileHandleTraits>;
    // A find handle, whose find state goes when the last holder lets go.
    using FindHandle = zel::shared_resource<long, FileHandleTraits>;

    struct FileEntry {
        // Bit n: hardware thread n (modulo 32) may use the descriptor.
        std::uint32_t affinity = 0;
        FileHandle descriptor;
    };

    // Opens the host file with the target's open flags and mode; the descriptor. A failing open
    // throws FileServerError "Failed to open <path>" with its errno.
    int Open(const std::string& path, int flags, int mode, std::uint32_t thread);
    // Throws FileServerError (errno 9) unless the descriptor is held and the thread may use it.
    void CheckAccess(int descriptor, std::uint32_t thread) const;
    // Drops the entry after the access check; the host descriptor closes with its last holder.
    void Close(int descriptor, std::uint32_t thread);

    // A handle already recorded for the thread keeps its old holder.
    void AddFind(std::uint32_t thread, const FindHandle& handle);
    // Throws FileServerError "Warning: Invalid find handle (<handle>) supplied." (errno 9) when
    // the thread holds no such handle.
    FindHandle LookupFind(int handle, std::uint32_t thread) const;
    void CloseFind(int handle, std::uint32_t thread);

    // The thread gives up every descriptor (those nobody else may use are dropped) and every
    // find handle.
    void ReleaseThread(std::uint32_t thread);

    const std::map<int, FileEntry>& Files() const { return files_; }

    // The host flags and permission bits of the target's open flags and mode.
    static int HostOpenFlags(int flags);
    static unsigned HostOpenMode(int mode);
    // Bits 16 to 19 of the flags when any is set, else the opening thread's own bit.
    static std::uint32_t AffinityMask(int flags, std::uint32_t thread);
    static std::uint32_t ThreadBit(std::uint32_t thread) { return 1u << (thread % 32); }

    static const char* const kInvalidHandle;
    static const char* const kNoAffinity;
    static const char* const kInvalidFindHandle;

private:
    std::map<int, FileEntry> files_;
    std::map<std::uint32_t, std::map<int, FindHandle>> finds_;
};
