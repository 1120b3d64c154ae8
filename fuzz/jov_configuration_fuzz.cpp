// A Jov thread's view of its core built from words the core gives: the static configuration
// block, the ZIZ block, the VU-unit word and the limit word, answered by a comms that takes each
// answer from the input as it is asked, through the translation windows, the memory-space
// descriptions and the register list. No window may wrap or lie above 32 bits, no register of a
// buffered context may lie outside its buffer.
//
// Input (little-endian): a byte choosing the generation, a byte of VU units, a byte of thread
// number, a byte of flags (bit 0 simulator, bit 1 the static block read fails, bit 2 a
// variable-length instruction set), the 22 static configuration words; then every memory read
// takes its words from the rest, a read failing once the input is used up or when the byte
// before its words is 0xFF.

#include "debug/tests/support/model_comms.h"
#include "debug/threads/models/jov/jov_thread.h"
#include "fuzz/fuzz_input.h"
#include "targets/jov_config.h"

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class fuzz_comms : public xq_test::model_comms {
public:
    explicit fuzz_comms(fuzz::byte_reader& input) : input_(input) {}
    bool simulator = false;

    bool IsSimulator(const VrellSerialNum&) override { return simulator; }

    bool ReadDataBuffer(const STPID&, std::uint32_t, const TargetAddress&, std::uint64_t size,
                        void* data, std::uint32_t, std::uint64_t& transferred,
                        std::uint32_t) override {
        transferred = 0;
        if (input_.empty() || input_.byte() == 0xFF || size > 4096) {
            return false;
        }
        auto* bytes = static_cast<std::uint8_t*>(data);
        for (std::uint64_t i = 0; i < size; ++i) {
            bytes[i] = input_.byte();
        }
        transferred = size;
        return true;
    }

private:
    fuzz::byte_reader& input_;
};

struct Generation {
    std::uint32_t id;
    std::uint32_t versionWord;
};

const Generation kGenerations[] = {
    {0x0F010001, 0},        {0x0F010002, 0},        {0x0F010003, 0},
    {0x0F010004, 0},        {0x0F010005, 0},        {0x0F010006, 0x030100},
    {0x0F010006, 0x030400}, {0x0F010006, 0x040000}, {0x0F010006, 0x040100},
};

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void CheckThread(CThreadJOV& thread) {
    if (QuvComms* quv = thread.Quv()) {
        for (const auto& window : quv->translations) {
            const QuvTranslation& t = window.second;
            Check(t.sourceBase.value <= 0xFFFFFFFFull);
            Check(t.targetBase.value <= t.targetEnd.value);
            Check(t.targetEnd.value <= 0xFFFFFFFFull);
        }
    }
    for (const auto& type : thread.GetMemoryTypes(true)) {
        const MemoryTypeDescription d = thread.GetMemoryTypeDescription(type.first);
        Check(d.unit >= 1);
        thread.TranslateMemoryType(type.first, TargetAddress(d.FirstValue(), 1));
    }
    for (const ThreadRegisterEntry& e : thread.registerList().Entries()) {
        if (thread.GetContext(e.contextClass) != nullptr && e.contextClass != 0) {
            Check(std::uint64_t{e.contextOffset} + e.size <= thread.GetContextSize(e.contextClass));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const Generation& generation = kGenerations[in.byte() % 9];
    const std::int32_t vu = in.byte() % 12;
    const std::int32_t threadNumber = in.byte() % 4;
    const std::uint8_t flags = in.byte();
    std::vector<std::uint8_t> block(88);
    for (std::uint8_t& b : block) {
        b = in.byte();
    }
    auto comms = boost::make_shared<fuzz_comms>(in);
    comms->simulator = (flags & 1) != 0;
    if ((flags & 2) == 0) {
        comms->registerBlocks[jov::kStaticConfigContext] = block;
    }
    comms->registerBlocks[jov::kGeneralContext] = std::vector<std::uint8_t>(560);
    auto config = boost::make_shared<targets::jov::config>(
        (flags & 4) ? (generation.id | 0x10) : generation.id, generation.versionWord, vu);
    config->set_thread_number(threadNumber);
    ProcessorEntry processor;
    processor.processorType = CThreadJOV::kProcessorType;
    processor.cpuInfo = config;
    const STPID id = STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::XqSim, "1"), 0, 0));
    CThreadJOV thread(id, comms, processor, nullptr, nullptr);
    CheckThread(thread);
    // The core changes its words: a second examination takes the next answers.
    for (int round = 0; round < 2 && !in.empty(); ++round) {
        thread.InvalidateContext();
        thread.ReadStaticConfiguration(true);
        CheckThread(thread);
    }
    return 0;
}
