// Korva host-call parameter blocks, in either byte order, below the stack pointer of a Korva
// thread over a comms that holds its memory. The server decodes the block as the block tables
// decode the same words, never reads or writes outside the block, and answers a file request by
// writing its two last words alone: the result and the renumbered errno, in the thread's byte
// order. Other requests leave memory as it was.
//
// Input: a byte of flags (bits 0 and 1: a file request, a control request, a channel flush, or
// the switch word that follows; bit 2: a big-endian thread); the switch word when bits 0 and 1
// choose it; the answer's result and errno; then the block's words from W0, little-endian (words
// not given are 0). All words are little-endian.

#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/korva_file_server.h"
#include "debug/tests/support/model_comms.h"
#include "debug/threads/korva/korva_qlv1_thread.h"
#include "debug/threads/korva/tests/korva_test_support.h"
#include "fuzz/fuzz_input.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t kCode = 0x1000;
constexpr std::uint32_t kStack = 0x8000;
constexpr std::uint32_t kA0StP = 256;
constexpr std::uint32_t kNoDspCore = 0x01019000;
constexpr std::uint32_t kSwitchWords[] = {korva_host_call::kFileRequest,
                                          korva_host_call::kControlRequest,
                                          korva_host_call::kChannelFlush};

void PutTargetWord(xq_test::model_comms& comms, std::uint64_t address, std::uint32_t word,
                   bool bigEndian) {
    std::vector<std::uint8_t> bytes(4);
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<std::uint8_t>(word >> (bigEndian ? 24 - 8 * k : 8 * k));
    }
    comms.PutBytes(address, bytes);
}

std::uint32_t TargetWord(const std::map<std::uint64_t, std::uint8_t>& memory, std::uint64_t address,
                         bool bigEndian) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
        const auto found = memory.find(address + k);
        const std::uint32_t byte = found == memory.end() ? 0 : found->second;
        word |= byte << (bigEndian ? 24 - 8 * k : 8 * k);
    }
    return word;
}

bool SameRequest(const FileServerRequest& a, const FileServerRequest& b) {
    return a.operation == b.operation && a.marker == b.marker && a.argument == b.argument &&
           a.address.value == b.address.value && a.address.kind == b.address.kind &&
           a.address2.value == b.address2.value && a.address2.kind == b.address2.kind &&
           a.value == b.value && a.length == b.length && a.result == b.result && a.error == b.error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t flags = input.byte();
    const bool bigEndian = (flags & 4) != 0;
    const std::uint32_t switchWord = (flags & 3) == 3 ? input.word() : kSwitchWords[flags & 3];
    const int result = static_cast<int>(input.word());
    const int error = static_cast<int>(input.word());
    korva_host_call::BlockWords words{};
    for (std::uint32_t& word : words) {
        word = input.word();
    }

    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->registerBlocks[2].assign(392, 0);
    comms->registerBlocks[2048].assign(152, 0);
    comms->pc = kCode;
    ProcessorEntry processor =
        korva_test::Processor(CThreadQLV1::kProcessorType, korva_test::KorvaCore(kNoDspCore));
    processor.threadWord = bigEndian ? 1 : 0;
    CThreadQLV1 thread(korva_test::HardwareThread(0), comms, processor, nullptr, nullptr);
    FileServerFileSystem files;
    KorvaFileServer server(thread, &files);
    std::vector<std::uint8_t> sp(4);
    for (int k = 0; k < 4; ++k) {
        sp[k] = static_cast<std::uint8_t>(kStack >> (bigEndian ? 24 - 8 * k : 8 * k));
    }
    std::copy(sp.begin(), sp.end(), comms->registerBlocks[2].begin() + kA0StP);
    // The switch word as code (little-endian), the block in the thread's order; the memory
    // around the block holds a pattern the server must leave alone.
    PutTargetWord(*comms, kCode, switchWord, false);
    const std::uint32_t count = korva_host_call::BlockWordCount(switchWord);
    for (std::uint64_t at = kStack - 256; at < kStack + 64; at += 4) {
        PutTargetWord(*comms, at, 0xC0DE0000u | static_cast<std::uint32_t>(at & 0xFFFF), false);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        PutTargetWord(*comms, kStack - 4 * count + 4 * i, words[i], bigEndian);
    }
    const std::map<std::uint64_t, std::uint8_t> before = comms->memory;

    FileServerRequest decoded;
    const bool known = server.DecodeRequest(decoded);
    FileServerRequest expected;
    korva_host_call::BlockWords given{};
    for (std::uint32_t i = 0; i < count; ++i) {
        given[i] = words[i];
    }
    if (known != korva_host_call::DecodeBlock(switchWord, given, expected)) {
        fuzz::fail("the server and the block tables disagree on a switch word");
    }
    if (!known) {
        if (comms->memory != before) {
            fuzz::fail("a switch word that is no host call changed memory");
        }
        return 0;
    }
    if (!SameRequest(decoded, expected) || decoded.marker != 0xFFFF00) {
        fuzz::fail("the server decoded the block otherwise than the block tables");
    }
    decoded.result = result;
    decoded.error = error;
    if (!server.CompleteRequest(decoded)) {
        fuzz::fail("the answer could not be written into readable memory");
    }
    std::map<std::uint64_t, std::uint8_t> after = comms->memory;
    if (switchWord == korva_host_call::kFileRequest) {
        if (TargetWord(after, kStack - 8, bigEndian) != static_cast<std::uint32_t>(result) ||
            TargetWord(after, kStack - 4, bigEndian) !=
                static_cast<std::uint32_t>(korva_host_call::RenumberError(error))) {
            fuzz::fail("the answer is not in the block's last two words");
        }
        for (std::uint64_t at = kStack - 8; at < kStack; ++at) {
            const auto found = before.find(at);
            if (found == before.end()) {
                after.erase(at);
            } else {
                after[at] = found->second;
            }
        }
    }
    if (after != before) {
        fuzz::fail("the answer changed memory outside the block's last two words");
    }
    return 0;
}
