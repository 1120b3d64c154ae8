#include "cores/access/debug_exception_names.h"

namespace {

const char* const names[32] = {
    "Interrupt",
    "TLB Modification",
    "TLB Exception (Load or fetch)",
    "TLB Exception (store)",
    "Address Error (load or fetch)",
    "Address Error (store)",
    "Bus Error (fetch)",
    "Bus Error (load or store)",
    "Sys Call",
    "BreakPoint",
    "Reserved Instruction",
    "CoPro Unusable",
    "Arith Overflow",
    "Trap",
    "MSA FPE",
    "Floating Point",
    "Cop2 imp specific",
    "CorExtend unusable",
    "Precise Cop2",
    "Reserved",
    "Reserved",
    "Reserved",
    "Reserved",
    "Watch",
    "Machine Check",
    "Thread",
    "DSP Disabled",
    "Reserved",
    "Reserved",
    "Reserved",
    "Cache Err",
    "Reserved",
};

} // namespace

const char* debug_exception_code_name(std::uint32_t code) {
    return code < 32 ? names[code] : nullptr;
}
