#include "debug/threads/mips/isa/mips_isa_modes.h"

#include "targets/mips_config.h"

namespace mips_isa {

using namespace disasm;

std::uint32_t StandardIsaMode(bool wide, bool release6) {
    if (wide) {
        return release6 ? IsaMips64R6 : IsaMips64;
    }
    return release6 ? IsaMips32R6 : IsaMips32;
}

std::uint32_t MicroMipsIsaMode(bool wide, bool release6) {
    if (wide) {
        return release6 ? IsaMicroMips64R6 : IsaMicroMips64;
    }
    return release6 ? IsaMicroMipsR6 : IsaMicroMips;
}

std::uint32_t NanoMipsIsaMode(bool wide) {
    return wide ? IsaNanoMips64 : IsaNanoMips;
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
        bits |= AseSmart;
    }
    if (core.dsp) {
        bits |= AseDsp;
    }
    if (core.mt) {
        bits |= AseMt;
    }
    if (core.msa) {
        bits |= AseMsa;
    }
    if (core.mips16e2) {
        if (core.mips16e2Macro) {
            bits |= AseMacro;
        }
        if (core.mips16e2Copy) {
            bits |= AseCopy;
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
    return core.mips16e2 ? IsaMips16e2 : IsaMips16;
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
            return core.mips16e2 ? IsaMips16e2 : IsaMips16;
        }
        if (core.microMips) {
            return core.microMipsMode;
        }
    }
    return IsaModesStandardWord(core);
}

bool IsMicroMipsIsa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == IsaMicroMips || isa == IsaMicroMips64 || isa == IsaMicroMipsR6 ||
           isa == IsaMicroMips64R6;
}

bool IsMips16Isa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == IsaMips16 || isa == IsaMips16e2;
}

bool IsNanoMipsIsa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == IsaNanoMips || isa == IsaNanoMips64;
}

bool IsCompressedIsa(std::uint32_t mode) {
    return IsMicroMipsIsa(mode) || IsMips16Isa(mode) || IsNanoMipsIsa(mode);
}

bool IsStandardIsa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == IsaMips32 || isa == IsaMips64 || isa == IsaMips32Legacy ||
           IsRelease6StandardIsa(mode);
}

bool IsRelease6StandardIsa(std::uint32_t mode) {
    const std::uint32_t isa = IsaOf(mode);
    return isa == IsaMips32R6 || isa == IsaMips64R6;
}

std::uint32_t IsaModeForCompression(const CoreIsa& core, std::uint32_t mode, bool wantCompressed) {
    if (IsCompressedIsa(mode) == wantCompressed || IsNanoMipsIsa(mode)) {
        return mode;
    }
    const std::uint32_t ase = mode & ~IsaMipsField;
    const std::uint32_t mips16 = core.mips16e2 ? IsaMips16e2 : IsaMips16;
    std::uint32_t partner;
    switch (IsaOf(mode)) {
    case IsaMips32:
    case IsaMips32Legacy:
        partner = core.microMips ? IsaMicroMips : mips16;
        break;
    case IsaMips64:
        partner = core.microMips ? IsaMicroMips64 : mips16;
        break;
    case IsaMicroMips:
    case IsaMips16:
    case IsaMips16e2:
        partner = IsaMips32;
        break;
    case IsaMicroMips64:
        partner = IsaMips64;
        break;
    case IsaMips32R6:
        partner = IsaMicroMipsR6;
        break;
    case IsaMips64R6:
        partner = IsaMicroMips64R6;
        break;
    case IsaMicroMipsR6:
        partner = IsaMips32R6;
        break;
    case IsaMicroMips64R6:
        partner = IsaMips64R6;
        break;
    default:
        return mode;
    }
    return partner | ase;
}

} // namespace mips_isa
