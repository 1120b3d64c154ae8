/*
 * Moves file-server requests between a record in target memory and the host, through the thread's
 * checked memory calls. DecodeRequest copies the record into a request only while one is pending;
 * CompleteRequest reads the record again, changes three words and writes it all back. A failed
 * memory access in either throws std::runtime_error, so false from DecodeRequest means only that
 * nothing waits.
 */
#include "debug/tests/support/record_file_server.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_memory.h"

#include <stdexcept>

namespace xq_test {

namespace {

bool BigEndian(CGenericThread& thread) {
    return thread.description().threadWord != 0;
}

} // namespace

record_file_server::record_file_server(CGenericThread& thread, FileServerFileSystem* files,
                                       const TargetAddress& record)
    : NoFileServer(files), thread_(thread), record_(record) {}

std::vector<std::uint32_t> record_file_server::ReadRecord() {
    std::vector<std::uint8_t> bytes(4 * kWordCount, 0);
    if (thread_.ReadMemoryChecked(record_, bytes.size(), bytes.data(), MemoryAccessOptions())
            .AnyFailed()) {
        throw std::runtime_error("the request record cannot be read");
    }
    std::vector<std::uint32_t> words(kWordCount, 0);
    for (std::size_t w = 0; w < kWordCount; ++w) {
        for (std::size_t n = 0; n < 4; ++n) {
            // n counts from the least significant byte, which a big-endian core stores last. Bytes
            // 00 00 01 02 give 0x102 there and 0x02010000 on a little-endian core.
            const std::size_t at = 4 * w + (BigEndian(thread_) ? 3 - n : n);
            words[w] |= std::uint32_t(bytes[at]) << (8 * n);
        }
    }
    return words;
}

// Writes as many words as it is given, from the record's start: a shorter vector leaves the tail
// alone, a longer one runs past the record.
void record_file_server::WriteRecord(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(4 * words.size(), 0);
    for (std::size_t w = 0; w < words.size(); ++w) {
        for (std::size_t n = 0; n < 4; ++n) {
            bytes[4 * w + (BigEndian(thread_) ? 3 - n : n)] =
                static_cast<std::uint8_t>(words[w] >> (8 * n));
        }
    }
    if (thread_.WriteMemoryChecked(record_, bytes.size(), bytes.data(), MemoryAccessOptions())
            .AnyFailed()) {
        throw std::runtime_error("the request record cannot be written");
    }
}

bool record_file_server::DecodeRequest(FileServerRequest& request) {
    const std::vector<std::uint32_t> words = ReadRecord();
    if (words[kPending] == 0) {
        // The request is left untouched here.
        return false;
    }
    request.marker = static_cast<int>(words[kMarker]);
    request.operation = static_cast<int>(words[kOperation]);
    request.argument = static_cast<int>(words[kArgument]);
    request.address = TargetAddress(words[kAddress], TargetAddress::kind_32);
    request.address2 = TargetAddress(words[kAddress2], TargetAddress::kind_32);
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined; high 1 and low 2
    // give 0x100000002.
    request.value = (std::uint64_t(words[kValueHigh]) << 32) | words[kValueLow];
    request.length = static_cast<int>(words[kLength]);
    request.result = static_cast<int>(words[kResult]);
    return true;
}

bool record_file_server::CompleteRequest(FileServerRequest request) {
    // Read afresh so that the words not set below go back with the values the target holds.
    std::vector<std::uint32_t> words = ReadRecord();
    words[kPending] = 0;
    words[kResult] = static_cast<std::uint32_t>(request.result);
    words[kError] = static_cast<std::uint32_t>(request.error);
    WriteRecord(words);
    // Counted only once the write has succeeded, since WriteRecord throws otherwise.
    ++completed;
    return true;
}

void record_file_server::ReleaseThreadHandles() {
    // Without a file system there are no handles to release.
    if (fileSystem() != nullptr) {
        fileSystem()->ReleaseThread(thread_.description().index);
    }
}

void record_file_server::EncodeStat(const struct stat& status, bool bigEndian,
                                    std::vector<std::uint8_t>& block) {
    EncodeStatBlock(status, bigEndian, block);
}

} // namespace xq_test
