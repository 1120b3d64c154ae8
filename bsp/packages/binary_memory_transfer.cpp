#include "bsp/packages/binary_memory_transfer.h"

#include "scripting/values/script_error.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace bsp {

const char* const not_all_written = "Not all data was written successfully";
const char* const not_all_read = "Not all data was read successfully";

} // namespace bsp

namespace {

[[noreturn]] void Fail(const std::string& message) {
    throw Scripting::Error(message);
}

std::string MessageText(std::size_t number) {
    return Messages[number].str();
}

// Logs the stretches of a chunk that failed; true when there were any.
bool LogFailures(const MemoryAccessResults& results, zel::progress& progress) {
    if (!results.AnyFailed()) {
        return false;
    }
    progress.error(results.FailureText());
    return true;
}

} // namespace

std::string FormatMemoryError(MessageId format, std::uint64_t bytes, std::uint64_t address) {
    return (MessageFormat(format) % bytes % address).str();
}

namespace {

// No stretch of the chunk reached the target.
bool NothingMoved(const MemoryAccessResults& results) {
    return std::none_of(results.begin(), results.end(),
                        [](const MemoryAccessResult& r) { return r.Succeeded(); });
}

// Moves length bytes chunk by chunk through one buffer, with the target connected for the
// while: move(buffer, chunk, address, notifier) does one chunk and returns what its access gave.
// Stretches that failed are logged and the transfer goes on; it then ends with incomplete.
template <class Move>
void TransferInChunks(MemoryThread& thread, TargetAddress address, std::uint64_t length,
                      zel::progress& progress, const char* incomplete, Move move) {
    std::vector<std::uint8_t> buffer(bsp::transfer_chunk_size, 0);
    CMemProgress notifier(static_cast<std::uint32_t>(length),
                          static_cast<std::uint32_t>(length >> 32), &progress);
    MemoryThreadConnection connection = MemoryThreadConnection::Require(thread);
    elapsed_timer stopwatch;
    stopwatch.reset(elapsed_timer::running);

    bool failed = false;
    for (std::uint64_t remaining = length; remaining != 0;) {
        const std::uint64_t chunk = std::min(remaining, bsp::transfer_chunk_size);
        failed = LogFailures(move(buffer.data(), chunk, address, notifier), progress) || failed;
        address += chunk;
        remaining -= chunk;
    }
    if (failed) {
        Fail(incomplete);
    }
    ReportTransfer(progress, stopwatch, length);
}

[[noreturn]] void FailToOpen(const std::string& file_name) {
    Fail((MessageFormat(Messages[msg::kOpenBinaryFileFailed]) % file_name).str());
}

} // namespace

void LoadBinaryFileToMemory(MemoryThread& thread, const MemoryAccessDescriptor& descriptor,
                            TargetAddress address, std::uint64_t file_offset, std::uint64_t length,
                            const std::string& file_name, zel::progress& progress) {
    std::ifstream in(file_name, std::ios::binary);
    if (!in) {
        FailToOpen(file_name);
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) < file_offset) {
        Fail(MessageText(msg::kSeekToStartOffsetFailed));
    }
    in.seekg(static_cast<std::streamoff>(file_offset), std::ios::beg);

    TransferInChunks(
        thread, address, length, progress, bsp::not_all_written,
        [&](std::uint8_t* buffer, std::uint64_t chunk, const TargetAddress& at,
            CMemProgress& notifier) {
            in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(chunk));
            if (!in || static_cast<std::uint64_t>(in.gcount()) != chunk) {
                Fail(MessageText(msg::kReadDataFileFailed));
            }
            MemoryAccessResults results =
                thread.WriteMemoryChecked(at, chunk, buffer, descriptor, &notifier);
            if (NothingMoved(results)) {
                Fail(FormatMemoryError(Messages[msg::kWriteMemoryBytesFailed], chunk, at.value));
            }
            return results;
        });
}

void SaveMemoryToBinaryFile(MemoryThread& thread, const MemoryAccessDescriptor& descriptor,
                            TargetAddress address, std::uint64_t length,
                            const std::string& file_name, zel::progress& progress) {
    std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
    if (!out) {
        FailToOpen(file_name);
    }

    TransferInChunks(
        thread, address, length, progress, bsp::not_all_read,
        [&](std::uint8_t* buffer, std::uint64_t chunk, const TargetAddress& at,
            CMemProgress& notifier) {
            // Bytes that a partly failed read leaves alone must not carry the previous chunk's
            // data into the file.
            std::fill(buffer, buffer + chunk, 0);
            MemoryAccessResults results =
                thread.ReadMemoryChecked(at, chunk, buffer, descriptor, &notifier);
            if (NothingMoved(results)) {
                Fail(FormatMemoryError(Messages[msg::kReadMemoryBytesFailed], chunk, at.value));
            }
            out.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(chunk));
            out.flush();
            if (!out) {
                Fail(MessageText(msg::kWriteDataFileFailed));
            }
            return results;
        });
}

void ReportTransfer(zel::progress& progress, const elapsed_timer& stopwatch, std::uint64_t bytes,
                    std::uint64_t now_us) {
    progress.set_percentage(100.0);
    const std::uint64_t elapsed_us =
        stopwatch.mode() == elapsed_timer::stopped || now_us < stopwatch.start_time()
            ? 0
            : now_us - stopwatch.start_time();
    // Whole milliseconds, shown as seconds.
    const double seconds = static_cast<double>(elapsed_us / 1000) / 1000.0;
    // Under a millisecond the shown time is 0: the rate then comes from the microseconds (at
    // least one), never from a division by zero.
    const double rate_seconds =
        seconds > 0 ? seconds : static_cast<double>(std::max<std::uint64_t>(elapsed_us, 1)) / 1e6;
    const double rate = static_cast<double>(bytes) / (rate_seconds * 1024.0);
    progress.info((MessageFormat(Messages[msg::kTransferRate]) % seconds % rate).str());
    progress.info(MessageText(msg::kTransferComplete));
}
