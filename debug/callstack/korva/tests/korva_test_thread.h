#pragma once

// A Korva core for the unwinder's tests: a Korva thread over a model target whose registers are
// the Korva thread registers the unwinder reads (D0.0 to D0.15, D1.0 to D1.15, A0.0 to A0.7,
// A1.0 to A1.7 and the pc), kept by id in the comms rather than in register blocks, with its
// processor type code and its context-layout answer as the test sets them. Memory is the comms'
// sparse byte memory, strict, so that a read of a byte the test did not store fails.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/korva/korva_registers.h"
#include "debug/threads/korva/korva_thread.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace xq_test {

inline ProcessorEntry KorvaEntry(std::uint32_t processorType) {
    ProcessorEntry entry;
    entry.processorType = processorType;
    return entry;
}

class korva_test_thread : public CThreadKorva {
public:
    static constexpr std::uint32_t kD0 = korva_registers::kD0First;
    static constexpr std::uint32_t kD1 = korva_registers::kD1First;
    static constexpr std::uint32_t kA0 = korva_registers::kA0First;
    static constexpr std::uint32_t kA1 = korva_registers::kA1First;
    static constexpr std::uint32_t kPc = korva_registers::kPC;

    explicit korva_test_thread(const boost::shared_ptr<model_comms>& comms,
                               std::uint32_t processorType = 0x1200)
        : CThreadKorva(model_thread::DefaultId(), comms, KorvaEntry(processorType), nullptr,
                       nullptr),
          comms_(comms) {
        const auto add = [&](std::uint32_t first, std::uint32_t count, const std::string& unit) {
            for (std::uint32_t i = 0; i < count; ++i) {
                ThreadRegisterEntry entry;
                entry.number = first + i;
                entry.name = unit + std::to_string(i);
                entry.size = 4;
                registerList().Add(entry);
            }
        };
        add(kD0, 16, "D0.");
        add(kD1, 16, "D1.");
        add(kA0, 8, "A0.");
        add(kA1, 8, "A1.");
        add(kPc, 1, "PC");
    }

    bool IsRegisterPresent(std::uint32_t) override { return true; }
    void AddCoreRegisters() override {}
    void AddControlRegisters() override {}
    void AddAccumulatorRegisters() override {}
    void AddDspPointerRegisters() override {}
    bool IsReducedDsp() override { return false; }
    RegisterSpecification GetPCRegister() override {
        return RegisterSpecification{pcReadable ? kPc : kNoRegister, 0, kNoRegister};
    }
    bool UsesExtendedContextLayout() override { return extendedLayout; }

    // A thread register's value in the target; the pc is also the target's status pc.
    void SetRegister(std::uint32_t id, std::uint32_t value) {
        comms_->registers[id] = integer_variant(value);
        if (id == kPc) {
            comms_->pc = value;
        }
    }
    // Every register a value of its own (D0.i 0xD0000000 + i, D1.i 0xD1000000 + i, A0.i
    // 0xA0000000 + i, A1.i 0xA1000000 + i), then the pc, the stack pointer A0.0, the frame
    // pointer A0.1 and the return address D1.4 as given.
    void SetLiveRegisters(std::uint32_t pc, std::uint32_t sp, std::uint32_t fp,
                          std::uint32_t returnAddress) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            SetRegister(kD0 + i, 0xD0000000u + i);
            SetRegister(kD1 + i, 0xD1000000u + i);
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            SetRegister(kA0 + i, 0xA0000000u + i);
            SetRegister(kA1 + i, 0xA1000000u + i);
        }
        SetRegister(kA0, sp);
        SetRegister(kA0 + 1, fp);
        SetRegister(kD1 + 4, returnAddress);
        SetRegister(kPc, pc);
    }
    // Little-endian words from the address on.
    void StoreWords(std::uint64_t address, const std::vector<std::uint32_t>& words) {
        for (std::uint32_t word : words) {
            for (int b = 0; b < 4; ++b) {
                comms_->memory[address++] = static_cast<std::uint8_t>(word >> (8 * b));
            }
        }
    }
    void MarkStopped(std::uint32_t reason) { SetStopCount(reason, 0); }

    bool extendedLayout = false;
    // Cleared: the pc register is not one the thread has.
    bool pcReadable = true;

private:
    boost::shared_ptr<model_comms> comms_;
};

// A model target with strict memory and its Korva thread.
struct korva_target {
    explicit korva_target(std::uint32_t processorType = 0x1200)
        : comms(MakeComms()), thread(comms, processorType) {}

    static boost::shared_ptr<model_comms> MakeComms() {
        auto comms = boost::make_shared<model_comms>();
        comms->strictMemory = true;
        return comms;
    }

    boost::shared_ptr<model_comms> comms;
    korva_test_thread thread;
};

} // namespace xq_test
