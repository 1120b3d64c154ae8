#pragma once

// What the memory operations ask of a thread beyond the facade's views: the unit size of a memory
// type, the byte address of an address in such units, the read-modify-write of the probe, the
// texts of access results, and the byte order of blocks. Each call takes the registry lock for
// its own duration only.

#include "debug/facade/vorn.h"
#include "debug/interfaces/memory_access.h"
#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_type_info.h"
#include "debug/targets/stpid.h"
#include "debug/threads/thread_memory.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>

namespace Scripting {
namespace memory_access {

// The bytes in one address unit of the memory type (at least 1); TargetInvalid for an identifier
// no thread has.
std::uint32_t UnitSize(CVORN& facade, const STPID& thread, std::uint32_t memoryType);

// The access type record of a memory type: both flags set only for memory type 2.
MemoryAccessDescriptor AccessTypeOf(std::uint32_t memoryType, bool flag);

// What the thread says of one of its memory types.
MemoryTypeDescription TypeDetails(CVORN& facade, const STPID& thread, std::uint32_t memoryType);

// The byte address of an address in units of the memory type, in the thread's address size,
// for an access of length bytes. An access that would run past the end of the address space
// (4 GiB on a 32-bit thread) raises InvalidArgError naming the address rather than wrapping
// round to low memory.
TargetAddress ByteAddress(CVORN& facade, const STPID& thread, std::uint32_t memoryType,
                          const TargetAddress& address, std::uint64_t length);

// The same check for an access of length bytes at a byte address.
void CheckByteRange(const TargetAddress& byteAddress, std::uint64_t length,
                    const TargetAddress& shown, std::uint32_t memoryType);

// The probe's read-modify-write of count 32-bit words from the byte address on, in one request:
// operation 0 replaces the bits of the mask, 1 adds, 2 flips them. A comms failure is a result
// (code 4), not an exception.
MemoryAccessResults ReadModWriteWords(CVORN& facade, const STPID& thread,
                                      const TargetAddress& byteAddress, std::uint32_t value,
                                      std::uint32_t mask, std::uint32_t operation, bool atomic,
                                      std::uint32_t count, const MemoryAccessDescriptor& access);

// The texts of the results' codes, one a line.
std::string ResultsText(const MemoryAccessResults& results);

// The thread's checked read and write, with a failure the comms raise past the thread answered
// as a comms failure of the whole range (code 4) like any other; script errors (an identifier
// that names no thread) pass.
MemoryAccessResults ReadMemory(CVORN& facade, const STPID& thread, const TargetAddress& byteAddress,
                               std::uint64_t length, void* buffer,
                               const MemoryAccessOptions& request);
MemoryAccessResults WriteMemory(CVORN& facade, const STPID& thread,
                                const TargetAddress& byteAddress, std::uint64_t length,
                                const void* data, const MemoryAccessOptions& request);

// Reverses the bytes of each element of 2, 4 or 8 bytes; other sizes stay as they are.
void SwapElements(void* buffer, std::uint64_t count, std::uint32_t size);

} // namespace memory_access
} // namespace Scripting
