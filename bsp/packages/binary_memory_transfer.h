#pragma once

// Copying a stretch of a binary file into target memory and a stretch of target memory into a
// binary file, in chunks through a thread's checked memory access, with progress and a closing
// timing report. Every failure raises Scripting::Error with its message.

#include "debug/interfaces/memory_thread.h"
#include "foundation/log/logger.h"
#include "foundation/numbers/target_address.h"
#include "foundation/os/elapsed_timer.h"
#include "library/message_catalogue.h"

#include <cstdint>
#include <string>

namespace bsp {

// Data moves through one buffer of this size, so memory use does not grow with the length.
constexpr std::uint64_t transfer_chunk_size = 0x80000;

extern const char* const not_all_written;
extern const char* const not_all_read;

} // namespace bsp

// Copies length bytes of the file, from the file offset on, to target memory at the address.
// Stretches of a chunk that fail are logged and the copy goes on; it then ends with an error.
void LoadBinaryFileToMemory(MemoryThread& thread, const MemoryAccessDescriptor& descriptor,
                            TargetAddress address, std::uint64_t file_offset, std::uint64_t length,
                            const std::string& file_name, zel::progress& progress);

// Copies length bytes of target memory at the address into the file, which is created or
// truncated. Bytes of a chunk that could not be read are saved as zeros.
void SaveMemoryToBinaryFile(MemoryThread& thread, const MemoryAccessDescriptor& descriptor,
                            TargetAddress address, std::uint64_t length,
                            const std::string& file_name, zel::progress& progress);

// The closing report: 100 percent, then the time taken and the rate, and "Transfer complete".
// now_us is the monotonic clock's reading to measure to.
void ReportTransfer(zel::progress& progress, const elapsed_timer& stopwatch, std::uint64_t bytes,
                    std::uint64_t now_us);
inline void ReportTransfer(zel::progress& progress, const elapsed_timer& stopwatch,
                           std::uint64_t bytes) {
    ReportTransfer(progress, stopwatch, bytes, elapsed_timer::now_us());
}

// One of the two memory error texts, with the chunk's length in decimal and the address in
// upper-case hexadecimal.
std::string FormatMemoryError(MessageId format, std::uint64_t bytes, std::uint64_t address);
