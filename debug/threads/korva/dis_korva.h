#pragma once

// The disassembler front end of Korva threads: it reads a window of eight code words around the
// instruction (from the request's bytes where they hold it, else from the thread's memory), has
// the thread turn Vantle code in it into instruction words, works out the thread's ISA mode and
// hands both to the Korva library's disassembler, whose text, flags, length and target it copies
// into the result.

#include "debug/targets/target_disassembly.h"
#include "foundation/numbers/integer_variant.h"
#include "korvasim/korva_disasm.h"

#include <cstdint>
#include <memory>

class CGenericThread;
class CThreadKorva;

// Reads registers of a thread for the library: the value, or an empty variant when the thread
// has no such register or cannot read it. It holds the place that holds the thread, so that it
// follows the thread the front end belongs to.
class RegReaderCallback {
public:
    explicit RegReaderCallback(CGenericThread* const* thread) : thread_(thread) {}
    integer_variant operator()(std::uint32_t index) const;

private:
    CGenericThread* const* thread_;
};

class Dis_Korva : public CGenericDisassembler {
public:
    // Throws std::runtime_error "Failed to allocate context for disassembler" when the library
    // has no memory for a context.
    explicit Dis_Korva(CThreadKorva& thread);
    ~Dis_Korva() override;

    // True, also when the library cannot decode the instruction (its "DWORD" line says so).
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override;
    // korva1 and korva2.
    std::uint32_t GetSupportedIsaModes() override { return kSupportedIsaModes; }

    static constexpr std::uint32_t kSupportedIsaModes = 0x300;
    // Request option: hand the instruction address to the thread's code conversion.
    static constexpr std::uint32_t kPassAddressOption = 0x8;

    // The ISA-mode word of the thread: its korva1 or korva2 base, Vantle where it has
    // instructions of two sizes, its DSP and FPU.
    std::uint32_t ThreadIsaMode();

protected:
    // The offset of the address in the current request's buffer, or -1 when a code unit there
    // does not lie wholly inside it.
    std::int64_t BufferOffset(std::uint32_t address);
    std::uint32_t ReadCodeWord(std::uint32_t address);
    void ReadCodeWindow(std::uint32_t address, std::uint32_t firstWord, std::uint32_t unitSize,
                        bool passAddress, std::uint32_t window[8]);

private:
    std::shared_ptr<korvadisasm::Disasm> library_;
    CGenericThread* owner_;
    // The low half of the current request's instruction address.
    std::uint32_t currentLow_ = 0;
};
