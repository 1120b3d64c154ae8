// PC sampling of a MIPS core: the probe collects the samples once the core's EJTAG PC sampling
// is switched on.

#include "debug/threads/mips/mips_thread.h"

#include "debug/interfaces/memory_access.h"

#include <stdexcept>

namespace {

const char* const kNoPcSampling = "PC sampling is not implemented on this processor";
// The EJTAG debug control register in the debug register segment.
constexpr std::uint64_t kDebugControlRegister = 0xFF300000;
// Sampling on (PCSe, bit 5); the sample rate and the data-sampling and interrupt bits cleared
// (bits 6 to 8 and 23).
constexpr std::uint32_t kSamplingKept = 0xFF7FFE3F;
constexpr std::uint32_t kSamplingOn = 0x20;
// The register that switches sampling on where the debug control value is not known.
constexpr std::uint32_t kSamplingEnableRegister = 1068;
// The register is reached as memory of type 1, the debug registers: through memory type 0 the
// same address is plain memory, where the probe finds no register.
const MemoryAccessDescriptor kDebugRegisters{1, 0, 0, 0};

bool Known(std::uint32_t word) {
    return word != 0 && word != 0xFFFFFFFFu;
}

} // namespace

bool CThreadMIPS::SamplePC(std::uint32_t flags, std::uint32_t duration, std::uint32_t threads,
                           std::uint32_t oversamples) {
    const targets::mips::config& config = Configuration();
    if (!config.pc_sampling()) {
        throw std::runtime_error(kNoPcSampling);
    }
    if (duration != 0) {
        if (Known(config.dcr())) {
            // The segment's 32-bit address, sign-extended for a thread of 64-bit addresses.
            const TargetAddress dcr(addressKind() == TargetAddress::kind_64
                                        ? kDebugControlRegister | 0xFFFFFFFF00000000u
                                        : kDebugControlRegister,
                                    addressKind());
            std::uint32_t value = 0;
            // A register that could not be read is not written: its other bits are unknown.
            if (ReadMemoryValue(dcr, 4, &value, kDebugRegisters, 0, 0).AllSucceeded()) {
                value = (value & kSamplingKept) | kSamplingOn;
                WriteMemoryValue(dcr, 4, &value, kDebugRegisters, 0, 0);
            }
        } else {
            ThreadConnection connection(*this, false);
            WriteRegistersByNumber({kSamplingEnableRegister}, {integer_variant(std::uint32_t{1})});
        }
    }
    return CGenericThread::SamplePC(flags, duration, threads, oversamples);
}
