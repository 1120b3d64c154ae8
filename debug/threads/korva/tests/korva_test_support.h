#pragma once

// What the Korva thread tests share: processor entries of Korva cores, thread identifiers, the
// words of register blocks as the test comms hold them, and a listener of thread events.

#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/processor_entry.h"
#include "library/korva_config.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

namespace korva_test {

// A core of the five configuration words (the thread count 4); the identity word's bits 12 to
// 15 choose the core-table row.
inline boost::shared_ptr<targets::cpu_info> KorvaCore(std::uint32_t idWord,
                                                      std::uint32_t revision = 0,
                                                      std::uint32_t config = 0,
                                                      std::uint32_t config2 = 0) {
    return boost::make_shared<targets::korva::config>(idWord, revision, config, config2, 4);
}

inline ProcessorEntry Processor(std::uint32_t type, boost::shared_ptr<targets::cpu_info> cpu) {
    ProcessorEntry processor;
    processor.processorType = type;
    processor.socIndex = 0;
    processor.coreIndex = 0;
    processor.name = "korva core";
    processor.cpuInfo = cpu;
    return processor;
}

inline STPID HardwareThread(std::uint16_t n) {
    return STPID::ForThread(xq_test::model_thread::DefaultId().corePart, n);
}

inline void PutWord(std::vector<std::uint8_t>& block, std::uint32_t offset, std::uint32_t word) {
    std::memcpy(block.data() + offset, &word, 4);
}

inline std::uint32_t WordAt(const std::vector<std::uint8_t>& block, std::uint32_t offset) {
    std::uint32_t word = 0;
    std::memcpy(&word, block.data() + offset, 4);
    return word;
}

// The listener of a target's threads: the codes of the events it hears.
class recording_notifier : public TargetNotifier {
public:
    void NotifyBreakpointManager(CGenericTarget&, const std::vector<STPID>&, std::uint32_t code,
                                 const BreakpointNotice&) override {
        codes.push_back(code);
    }
    std::vector<std::uint32_t> codes;
};

} // namespace korva_test
