#pragma once

// A file server of the tests that reads its requests from a record in target memory, so that a
// test drives the host side of file-server requests through a real thread: eleven 32-bit words
// in the target's byte order at a fixed address. Word 0 is non-zero while a request waits; the
// answer writes result and errno back and clears word 0.

#include "debug/semihosting/file_server_file_system.h"
#include "debug/threads/no_file_server.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <vector>

class CGenericThread;

namespace xq_test {

class record_file_server : public NoFileServer {
public:
    enum Word : std::uint32_t {
        kPending = 0,
        kMarker,
        kOperation,
        kArgument,
        kAddress,
        kAddress2,
        kValueLow,
        kValueHigh,
        kLength,
        kResult,
        kError,
        kWordCount
    };

    record_file_server(CGenericThread& thread, FileServerFileSystem* files,
                       const TargetAddress& record);

    bool DecodeRequest(FileServerRequest& request) override;
    bool CompleteRequest(FileServerRequest request) override;
    void ReleaseThreadHandles() override;
    void EncodeStat(const struct stat& status, bool bigEndian,
                    std::vector<std::uint8_t>& block) override;

    // The record's words as the target holds them.
    std::vector<std::uint32_t> ReadRecord();
    void WriteRecord(const std::vector<std::uint32_t>& words);

    int completed = 0;

private:
    CGenericThread& thread_;
    TargetAddress record_;
};

} // namespace xq_test
