#pragma once

// What the handler of the target's file-server requests shares with the operations: target
// strings and paths read through the thread, buffers checked against the address space, and
// the channels on which the file server reports.

#include "debug/interfaces/memory_access_results.h"
#include "debug/semihosting/file_server_path.h"
#include "debug/threads/file_server.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>

class CGenericThread;
class CGenericTarget;
class FileServerFileSystem;

namespace file_server {

// Channels of the file server's output.
constexpr std::uint32_t kStandardOutput = 2;
constexpr std::uint32_t kStandardError = 4;
constexpr std::uint32_t kThreadExit = 8;
constexpr std::uint32_t kVerbose = 16;
constexpr std::uint32_t kErrors = 32;

// The longest path text, and the default read of one.
constexpr std::uint32_t kMaxPathLength = 8192;
// The most bytes one read or write moves.
constexpr std::uint32_t kTransferLimit = 16777216;
// Writes move target memory in pieces of this size.
constexpr std::uint32_t kWritePiece = 0x100000;

// The text at the address, up to its NUL or maximum bytes (0: kMaxPathLength). A maximum
// above kMaxPathLength fails with FileServerError (ENAMETOOLONG); a failed read with
// std::runtime_error, except that a read of the default length whose first piece holds a NUL
// is accepted.
std::string ReadTargetString(CGenericThread& thread, const TargetAddress& address,
                             std::uint32_t maximum);
// As above, an empty text where that fails.
std::string ReadTargetStringOrEmpty(CGenericThread& thread, const TargetAddress& address,
                                    std::uint32_t maximum);
// (host path, target-visible path) of the path text at the address under the target's root
// and current directory. An empty text fails with "Invalid path specified" (ENOENT), a path
// that leaves the root with the mapping's own error.
FileServerPaths MapTargetPath(CGenericThread& thread, const TargetAddress& address,
                              std::uint32_t maximum);

// Whether length bytes from the address run past the end of its address space (32 or 64 bits).
bool PassesAddressSpaceEnd(const TargetAddress& address, std::uint64_t length);

// Target memory with the file server's access options.
MemoryAccessResults ReadTarget(CGenericThread& thread, const TargetAddress& address,
                               std::uint64_t size, void* buffer);
MemoryAccessResults WriteTarget(CGenericThread& thread, const TargetAddress& address,
                                std::uint64_t size, const void* data);

// Text on a channel of the target's notification; the verbose channel only with the target's
// verbose setting, and with "\n" added.
void Output(CGenericThread& thread, std::uint32_t channel, const std::string& text);
void Trace(CGenericThread& thread, const std::string& text);

} // namespace file_server
