#pragma once

// A small thread model of the tests over any comms: a main register block (class 2) of sixteen
// 32-bit registers, a second block (class 4) of four, and a class (8) whose registers travel as
// pending single-register writes. It connects through the thread base, so the base's connection,
// context and run-state rules are what the tests see; it records the model hooks the base calls.

#include "debug/threads/generic_thread.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xq_test {

// The description of a big-endian core.
inline ProcessorEntry BigEndianCore() {
    ProcessorEntry entry;
    entry.threadWord = 1;
    return entry;
}

class model_thread : public CGenericThread {
public:
    static constexpr std::uint32_t kSecondContext = 4;
    static constexpr std::uint32_t kDeferredContext = 8;
    static constexpr std::uint16_t kMainSize = 64;
    static constexpr std::uint16_t kSecondSize = 16;

    // A thread of the given core (or of the test probe's core 0 of SoC 0) on comms.
    explicit model_thread(const CommsPtr& comms, const STPID& id = DefaultId(),
                          const ProcessorEntry& description = ProcessorEntry(),
                          std::uint32_t addressKind = 1);
    static STPID DefaultId();

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    void* GetContext(std::uint32_t contextClass) override;
    std::uint16_t GetContextSize(std::uint32_t contextClass) override;
    void OnContextLoaded(std::uint32_t contextClass, bool result) override;
    bool DefersContextWrite(std::uint32_t contextClass) override;
    void OnConnect() override;
    std::uint32_t DecodeRunStatus() override;
    std::uint8_t GetMinInstrSize() override { return 2; }
    std::uint8_t GetMaxInstrSize() override { return 4; }
    zel::logger* MessageLogger() override {
        return logger != nullptr ? logger : CGenericThread::MessageLogger();
    }

    // Queues a single-register write of a deferring class, as a register write would.
    void DeferRegisterWrite(std::uint32_t number, const integer_variant& value) {
        pendingRegisterWrites_[number] = value;
    }
    std::size_t PendingRegisterWriteCount() const { return pendingRegisterWrites_.size(); }

    // The model's raw contexts.
    std::array<std::uint8_t, kMainSize> mainContext{};
    std::array<std::uint8_t, kSecondSize> secondContext{};
    // Hooks the base called, in order ("OnConnect", "OnContextLoaded 2", ...).
    std::vector<std::string> hooks;
    // Where MessageLogger points; null by default, for the thread's own (its target's logger).
    zel::logger* logger = nullptr;
};

// A model thread of fixed-size (4-byte) instructions whose PC is a register written through the
// comms by number.
class fixed_size_thread : public model_thread {
public:
    static constexpr std::uint32_t kPC = 37;

    explicit fixed_size_thread(const CommsPtr& comms);
    std::uint8_t GetMinInstrSize() override { return 4; }
    std::uint8_t GetMaxInstrSize() override { return 4; }
    RegisterSpecification GetPCRegister() override { return RegisterSpecification{kPC, 0, 0}; }
};

} // namespace xq_test
