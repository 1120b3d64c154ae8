// A ThreadX kernel's lists and saved frames in a memory image that the input gives: the
// created-thread walk over the image ends (within the walk's bound of threads), the table holds
// only threads of distinct control blocks, and every thread's frame, read for each register
// category into a block of every size near the tables' own, never fills a byte past the block.
// The frame reader and writer run over the input's bytes directly as well, for every frame
// shape.
//
// Input: a byte of flags (bit 0 the image is big-endian, bit 1 the floating-point context, bit 2
// the DSP context, bit 3 the current thread is an array of two cores), the addresses of
// _tx_thread_created_ptr and _tx_thread_current_ptr as little-endian words (each taken modulo
// 0x10000), then the bytes of memory from address 0.

#include "debug/osaware/threadx_comms_impl.h"
#include "debug/osaware/threadx_frames.h"
#include "debug/tests/support/test_target.h"
#include "debug/tests/support/threadx_kernel_image.h"
#include "debug/threads/generic_thread.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr std::size_t kHeader = 9;
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

// The reader on a block of the size inside a guarded buffer: nothing behind the block changes.
void ReadGuarded(const ThreadxFrameShape& shape, std::uint32_t category, const std::uint8_t* frame,
                 std::size_t frameSize, std::size_t blockSize) {
    std::vector<std::uint8_t> buffer(blockSize + kGuard, kGuardByte);
    threadx_frames::ReadFrame(shape, category, frame, frameSize, 0x80001000, buffer.data(),
                              blockSize);
    for (std::size_t i = blockSize; i < buffer.size(); ++i) {
        if (buffer[i] != kGuardByte) {
            std::abort();
        }
    }
    std::vector<std::uint8_t> written(frame, frame + frameSize);
    std::size_t length = 0;
    if (threadx_frames::WriteFrame(shape, category, written.data(), written.size(), buffer.data(),
                                   blockSize, length) &&
        length > frameSize) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(data[at]) |
               static_cast<std::uint32_t>(data[at + 1]) << 8 |
               static_cast<std::uint32_t>(data[at + 2]) << 16 |
               static_cast<std::uint32_t>(data[at + 3]) << 24;
    };
    const std::uint8_t flags = data[0];
    const std::uint8_t* memory = data + kHeader;
    const std::size_t memorySize = size - kHeader;

    // The frames straight from the input, in every shape.
    for (int bits = 0; bits < 16; ++bits) {
        ThreadxFrameShape shape;
        shape.wide = (bits & 1) != 0;
        shape.wideSlots = shape.wide || (bits & 2) != 0;
        shape.bigEndian = (flags & 1) != 0;
        shape.microMips = (bits & 4) != 0;
        shape.fpuContext = shape.dspContext = (bits & 8) != 0;
        for (const std::uint32_t category :
             {threadx_frames::kGeneral, threadx_frames::kFloatingPoint, threadx_frames::kDsp}) {
            const std::size_t slots = threadx_frames::kGeneralSlots * (shape.wideSlots ? 8 : 4);
            for (const std::size_t blockSize :
                 {slots - 1, slots, threadx_frames::kFpuBlockBytes - 1,
                  threadx_frames::kFpuBlockBytes, threadx_frames::kDspBytes - 1,
                  threadx_frames::kDspBytes}) {
                ReadGuarded(shape, category, memory, memorySize, blockSize);
            }
        }
    }

    // The walk over the image.
    auto image = std::make_shared<xq_test::threadx_kernel_image>();
    image->createdList = word(1) % 0x10000;
    image->currentThread = word(5) % 0x10000;
    image->cores = (flags & 8) != 0 ? 2 : 0;
    image->buildOptions = flags & 6;
    image->bigEndian = (flags & 1) != 0;
    const xq_test::installed_kernel_image installed(image);
    xq_test::one_core_target board;
    board.comms->strictMemory = true;
    board.comms->PutBytes(0, std::vector<std::uint8_t>(memory, memory + memorySize));
    board.target.MapAllMemory();
    CGenericThread& core = *board.target.GetThread(0);
    core.SetRunState(1);
    ThreadxCommsImpl plugin(core);
    plugin.SetRunState(true);
    std::uint32_t status = 0;
    plugin.GetThreadStatus(core.id(), status);
    if (plugin.threads().size() > ThreadxCommsImpl::kMaxWalkedThreads) {
        std::abort();
    }
    std::set<std::uint64_t> blocks;
    for (const auto& [id, entry] : plugin.threads()) {
        if (id.softwareThread == 0 || !blocks.insert(entry.task.value).second) {
            std::abort();
        }
        for (const std::uint32_t category : {0u, 1u, 5u}) {
            for (const std::uint16_t blockSize :
                 {std::uint16_t{151}, std::uint16_t{152}, std::uint16_t{276}, std::uint16_t{28}}) {
                std::vector<std::uint8_t> buffer(blockSize + kGuard, kGuardByte);
                plugin.ReadThreadRegisters(core, id, entry.context, category, blockSize,
                                           buffer.data());
                for (std::size_t i = blockSize; i < buffer.size(); ++i) {
                    if (buffer[i] != kGuardByte) {
                        std::abort();
                    }
                }
            }
        }
    }
    return 0;
}
