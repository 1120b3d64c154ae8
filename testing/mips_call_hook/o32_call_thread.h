#pragma once

// A MIPS thread of the tests that can call functions in the target by the o32 convention: the
// arguments go in $a0 to $a3, $ra holds the stop address the call returns to, and the result
// comes back in $v0 (with $v1 for 8-byte results). The product's MIPS thread builds no call
// frame; this one lets the evaluator's call path run on the board.

#include "debug/threads/mips/mips64_thread.h"
#include "debug/threads/thread_factory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mips_call_hook {

template <typename MipsThread>
class o32_call_thread : public MipsThread {
public:
    using MipsThread::MipsThread;

    // The registers a call changes: every general register, HI and LO where the thread names
    // them, and the PC.
    bool SaveCallContext(CGenericThread::SavedCallContext& saved) override {
        saved = CGenericThread::SavedCallContext();
        for (const std::string& name : KeptRegisters()) {
            ThreadRegisterEntry entry;
            integer_variant value;
            if (!this->registerList().FindByName(name, entry)) {
                continue;
            }
            if (!this->ReadRegister(entry.number, value)) {
                return false;
            }
            saved.registers[entry.number] = value;
        }
        return true;
    }

    bool BuildFunctionCall(const TargetAddress& address, const CGenericTypeHandle&,
                           const std::vector<variant>& arguments, TargetAddress& returnAddress,
                           std::uint32_t& state, std::string& message) override {
        state = 0;
        if (arguments.size() > 4) {
            message = "Only four arguments are passed in registers";
            return false;
        }
        TargetAddress pc;
        integer_variant sp;
        if (!this->GetProgramCounterAddress(pc) || !this->ReadRegister("r29", sp)) {
            return false;
        }
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const auto word = static_cast<std::int64_t>(arguments[i].to_int32());
            if (!this->WriteRegister("r" + std::to_string(4 + i),
                                     integer_variant(static_cast<std::uint64_t>(word)))) {
                return false;
            }
        }
        // The callee may store its arguments in the 16 bytes above its stack pointer.
        const std::uint64_t stack = (sp.to_uint64() - 32) & ~std::uint64_t(7);
        const std::uint64_t stop = stopAddress != 0 ? stopAddress : pc.value;
        if (!this->WriteRegister("r29", integer_variant(stack)) ||
            !this->WriteRegister("r31", integer_variant(stop)) ||
            !this->WriteRegister("pc", integer_variant(address.value))) {
            return false;
        }
        returnAddress = TargetAddress(stop, pc.kind, pc.space);
        return true;
    }

    bool ReadFunctionResult(const CGenericTypeHandle&, std::uint32_t, variant& value) override {
        integer_variant v0;
        if (!this->ReadRegister("r2", v0)) {
            return false;
        }
        value = variant(v0.to_int32());
        return true;
    }

    // Where the call returns to; 0: the PC the thread is halted at.
    std::uint64_t stopAddress = 0;

private:
    static std::vector<std::string> KeptRegisters() {
        std::vector<std::string> names;
        for (int i = 1; i < 32; ++i) {
            names.push_back("r" + std::to_string(i));
        }
        names.insert(names.end(), {"hi", "lo", "pc"});
        return names;
    }
};

// The maker of the hooked thread for the factory (thread_factory::ScopedModel).
template <typename MipsThread>
ThreadMaker HookedMaker() {
    return [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
              CGenericTarget* target, zel::logger&,
              CGenericThread* parent) -> std::unique_ptr<CGenericThread> {
        return std::make_unique<o32_call_thread<MipsThread>>(id, comms, processor, target, parent);
    };
}

} // namespace mips_call_hook
