#pragma once

// The disassembler front end of the Jov DSP threads of the Quv platform: the Jov decoder turns
// the request's bytes into one line per busy slot, asking the thread for the core's identity
// and registers through CQUVThreadInterface; operand addresses the decoder gives as texts are
// evaluated in the thread and kept as operand references.

#include "debug/targets/target_disassembly.h"
#include "disasm/jov/jov_external_disassembler.h"

#include <cstdint>

class CGenericThread;

// The decoder's window on a thread, for one call.
class CQUVThreadInterface : public disasm::CThreadInterface {
public:
    CQUVThreadInterface(CGenericThread& thread, const disasm::CoreIdentity& identity)
        : thread_(&thread), identity_(identity) {}

    disasm::CoreIdentity GetCoreIdentity() override;
    // The named register in host order as bufferSize bytes; false for an unknown name, a failed
    // read, or a register wider than the buffer (its size is stored in any case once read).
    bool ReadRegisterByName(const char* name, void* buffer, std::uint32_t bufferSize,
                            std::uint32_t* byteSize) override;
    // count bytes at wordAddress times the space's bytes per unit, a checked read in the space.
    bool ReadMemory(std::uint32_t wordAddress, std::uint32_t unused, std::uint32_t count,
                    std::uint32_t access, void* buffer, std::uint32_t memorySpace) override;
    // The same through the thread's translated view of code.
    bool ReadInstructionBytes(std::uint32_t wordAddress, std::uint32_t unused, std::uint32_t count,
                              void* buffer, std::uint32_t memorySpace) override;
    bool DecodeInstructionBytes(void* destination, const void* source,
                                std::uint32_t count) override;

private:
    CGenericThread* thread_;
    disasm::CoreIdentity identity_;
};

class Dis_QUV : public CGenericDisassembler {
public:
    explicit Dis_QUV(CGenericThread& thread) : CGenericDisassembler(thread) {}

    // The decoder's answer; the result is filled from what it decoded in any case.
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override;
    std::uint32_t GetSupportedIsaModes() override { return kJovIsaMode; }

    static constexpr std::uint32_t kJovIsaMode = 0x100000;

private:
    disasm::CoreIdentity ReadCoreIdentity();
    void ConvertResult(const disasm::ExternalDisassemblyRequest& external,
                       const disasm::ExternalDisassemblyResult& decoded);
};
