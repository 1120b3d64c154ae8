#include "debug/threads/mips/isa/mips_isa_modes.h"

#include "targets/mips_config.h"

namespace mips_isa {

std::uint32_t StandardIsaMode(bool wide, bool release6) {
    if (wide) {
        return release6 ? disasm::IsaMips64R6 : disasm::IsaMips64;
    }
    return release6 ? disasm::IsaMips32R6 : disasm::IsaMips32;
}

std::uint32_t MicroMipsIsaMode(bool wide, bool release6) {
    if (wide) {
        return release6 ? disasm::IsaMicroMips64R6 : disasm::IsaMicroMips64;
    }
    return release6 ? disasm::IsaMicroMipsR6 : disasm::IsaMicroMips;
}

std::uint32_t NanoMipsIsaMode(bool wide) {
    return wide ? disasm::IsaNanoMips64 : disasm::IsaNanoMips;
}

CoreIsa CoreIsaFromConfig(const targets::mips::config& config, bool wide) {
    CoreIsa core;
    core.release6 = config.has_r6_instruction_set();
    core.nanoMips = config.is_nanomips();
    // nanoMIPS cores set Config3.ISA as well; their compressed code is nanoMIPS, never microMIPS.
    core.microMips = config.has_micro_mips() && !core.nanoMips;
    core.mips16 = config.has_mips_16e();
    core.mips16e2 = config.reads_config7();
    core.mips16e2Macro = config.config7_bit23();
    core.mips16e2Copy = config.config7_bit22();
    core.smart = config.has_smart();
    core.mt = config.has_mt();
    core.dsp = config.has_dsp1() || config.has_dsp2() || config.has_dsp3();
    core.msa = config.has_msa();
    core.sdbbpReserved = config.config5_bit6();
    core.segmentationControl = config.config3_bit25();
    core.standardMode = StandardIsaMode(wide, core.release6);
    core.microMipsMode = MicroMipsIsaMode(wide, core.release6);
    core.nanoMipsMode = NanoMipsIsaMode(wide);
    return core;
}

std::uint32_t AseBits(const CoreIsa& core) {
    std::uint32_t bits = 0;
    if (core.smart && !core.release6 && !core.nanoMips) {
        bits |= disasm::AseSmart;
    }
    if (core.dsp) {
        bits |= disasm::AseDsp;
    }
    if (core.mt) {
        bits |= disasm::AseMt;
    }
    if (core.msa) {
        bits |= disasm::AseMsa;
    }
    if (core.mips16e2) {
        if (core.mips16e2Macro) {
            bits |= disasm::AseMacro;
        }
        if (core.mips16e2Copy) {
            bits |= disasm::AseCopy;
        }
    }
    return bits;
}

namespace {

std::uint32_t IsaModesCompressedWord(const CoreIsa& core) {
    if (core.microMips) {
        return core.microMipsMode;
    }
    if (core.nanoMips) {
        return core.nanoMipsMode;
    }
    return core.mips16e2 ? disasm::IsaMips16e2 : disasm::IsaMips16;
}

std::uint32_t IsaModesStandardWord(const CoreIsa& core) {
    return core.nanoMips ? core.nanoMipsMode : core.standardMode;
}

} // namespace

std::uint32_t IsaModeAtAddress(const CoreIsa& core, std::int32_t codeKind,
                               const ScriptIsaModes& script, std::uint32_t fallback,
                               const std::function<std::uint32_t()>& defaultIsa, bool withAse) {
    std::uint32_t mode;
    if (codeKind == kCodeKindCompressed) {
        mode = script.described != 0 ? script.described : IsaModesCompressedWord(core);
    } else if (codeKind == kCodeKindStandard) {
        mode = script.described != 0 ? script.described : IsaModesStandardWord(core);
    } else if (script.undescribed != 0) {
        mode = script.undescribed;
    } else if (fallback != 0) {
        mode = fallback;
    } else {
        mode = defaultIsa ? defaultIsa() : IsaModesStandardWord(core);
    }
    if (withAse) {
        mode |= AseBits(core);
    }
    return mode;
}

std::uint32_t IsaFromStatusWord(const CoreIsa& core, std::uint32_t statusWord) {
    if ((statusWord & 1u) != 0) {
        if (core.mips16) {
            return core.mips16e2 ? disasm::IsaMips16e2 : disasm::IsaMips16;
        }
        if (core.microMips) {
            return core.microMipsMode;
        }
    }
    return IsaModesStandardWord(core);
}

bool IsMicroMipsIsa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == disasm::IsaMicroMips || isa == disasm::IsaMicroMips64 ||
           isa == disasm::IsaMicroMipsR6 || isa == disasm::IsaMicroMips64R6;
}

bool IsMips16Isa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == disasm::IsaMips16 || isa == disasm::IsaMips16e2;
}

bool IsNanoMipsIsa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == disasm::IsaNanoMips || isa == disasm::IsaNanoMips64;
}

bool IsCompressedIsa(std::uint32_t mode) {
    return IsMicroMipsIsa(mode) || IsMips16Isa(mode) || IsNanoMipsIsa(mode);
}

bool IsStandardIsa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == disasm::IsaMips32 || isa == disasm::IsaMips64 || isa == IsaMips32Legacy ||
           IsRelease6StandardIsa(mode);
}

bool IsRelease6StandardIsa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == disasm::IsaMips32R6 || isa == disasm::IsaMips64R6;
}

std::uint32_t IsaModeForCompression(const CoreIsa& core, std::uint32_t mode, bool wantCompressed) {
    if (IsCompressedIsa(mode) == wantCompressed || IsNanoMipsIsa(mode)) {
        return mode;
    }
    const std::uint32_t ase = mode & ~disasm::IsaMipsField;
    const std::uint32_t mips16 = core.mips16e2 ? disasm::IsaMips16e2 : disasm::IsaMips16;
    std::uint32_t partner;
    switch (IsaOf(mode)) {
    case disasm::IsaMips32:
    case IsaMips32Legacy:
        partner = core.microMips ? disasm::IsaMicroMips : mips16;
        break;
    case disasm::IsaMips64:
        partner = core.microMips ? disasm::IsaMicroMips64 : mips16;
        break;
    case disasm::IsaMicroMips:
    case disasm::IsaMips16:
    case disasm::IsaMips16e2:
        partner = disasm::IsaMips32;
        break;
    case disasm::IsaMicroMips64:
        partner = disasm::IsaMips64;
        break;
    case disasm::IsaMips32R6:
        partner = disasm::IsaMicroMipsR6;
        break;
    case disasm::IsaMips64R6:
        partner = disasm::IsaMicroMips64R6;
        break;
    case disasm::IsaMicroMipsR6:
        partner = disasm::IsaMips32R6;
        break;
    case disasm::IsaMicroMips64R6:
        partner = disasm::IsaMips64R6;
        break;
    default:
        return mode;
    }
    return partner | ase;
}

} // namespace mips_isa
