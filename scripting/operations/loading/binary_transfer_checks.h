#pragma once

// The checks a binary transfer passes before any byte moves: how many bytes a load takes from its
// file, and whether the range fits the target's addresses.

#include <cstdint>
#include <string>

namespace Scripting {

// The bytes a load of the file from the offset on moves: the requested length, cut to what the
// file holds after the offset (nothing when the offset is at or past its end).
std::uint64_t BinaryLoadLength(std::uint64_t requested, std::uint64_t fileSize,
                               std::uint64_t offset);

// The size of the file in bytes; 0 when it cannot be examined.
std::uint64_t FileSizeOrZero(const std::string& path);

// A transfer of length bytes from the byte address must end at or below 2^32 on a thread with
// 32-bit addresses, and must not wrap past the top of the 64-bit space on one with wider
// addresses: otherwise InvalidArgError naming the address argument and the space it passes.
void CheckByteRange(std::uint64_t byteAddress, std::uint64_t length, bool narrowAddresses,
                    const std::string& addressName);

} // namespace Scripting
