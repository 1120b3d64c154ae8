#include "debug/threads/mips/regs/mips_register_list.h"

namespace mips_regs {

namespace {

constexpr std::uint32_t kPc = 66;
constexpr std::uint32_t kStatus = 84;
constexpr std::uint32_t kCause = 85;
constexpr std::uint32_t kEpc = 86;
constexpr std::uint32_t kBadVAddr = 80;
constexpr std::uint32_t kFirstDouble = 335;
constexpr std::uint32_t kFirstVector = 367;
constexpr std::uint32_t kFirstMsaControl = 399;
constexpr std::uint32_t kFirstDsp = 328;
// FIR, FCCR, FENR, FEXR, FCSR: the order the FPU block keeps its control registers in.
constexpr std::uint32_t kFpuControls[] = {67, 68, 70, 69, 71};

// Probe types whose probes reach the debug unit's own registers.
bool MipsRegsProbeReachesDebugUnit(std::uint32_t probeType) {
    return probeType == 13 || probeType == 14 || probeType == 15;
}

} // namespace

MipsRegisterLayout::MipsRegisterLayout(const targets::mips::config& core,
                                       std::uint32_t generalWidth)
    : core_(core), width_(generalWidth == 8 ? 8 : 4) {}

bool MipsRegisterLayout::HasFpu() const {
    return core_.has_fpu();
}

bool MipsRegisterLayout::HasDsp() const {
    return core_.has_dsp1() || core_.has_dsp2() || core_.has_dsp3();
}

bool MipsRegisterLayout::HasMsa() const {
    return core_.has_msa();
}

std::uint32_t MipsRegisterLayout::FpuRegisterWidth() const {
    return core_.fpu_max_register_size();
}

bool MipsRegisterLayout::FpuBlockIs64Bit() const {
    return FpuRegisterWidth() == 64 && !core_.fpu_split_64bit_mode();
}

std::uint32_t MipsRegisterLayout::BlockSize(std::uint32_t category, bool largest) const {
    switch (category) {
    case category::all:
        return BlockSize(category::general, largest) + BlockSize(category::dsp, largest) +
               BlockSize(category::fpu, largest) + BlockSize(category::msa, largest);
    case category::general:
        return GeneralBlockSize();
    case category::dsp:
        return largest || (HasDsp() && core_.dsp_enabled()) ? kDspBlockSize : 0;
    case category::fpu:
        if (largest) {
            return kFpuBlockSize64;
        }
        if (!HasFpu() || !core_.fpu_enabled()) {
            return 0;
        }
        return FpuBlockIs64Bit() ? kFpuBlockSize64 : kFpuBlockSize32;
    case category::msa:
        return largest || (HasMsa() && core_.msa_enabled()) ? kMsaBlockSize : 0;
    default:
        return 0;
    }
}

std::optional<std::uint32_t> MipsRegisterLayout::BlockOffset(std::uint32_t category) const {
    switch (category) {
    case category::all:
    case category::general:
        return 0u;
    case category::dsp:
        if (HasDsp() && core_.dsp_enabled()) {
            return GeneralBlockSize();
        }
        break;
    case category::fpu:
        if (HasFpu() && core_.fpu_enabled()) {
            return GeneralBlockSize() + kDspBlockSize;
        }
        break;
    case category::msa:
        if (HasMsa() && core_.msa_enabled()) {
            return GeneralBlockSize() + kDspBlockSize + kFpuBlockSize64;
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::vector<MipsBlockSlot> MipsRegisterLayout::BlockSlots(std::uint32_t category) const {
    return targets::mips::block_slots(category, width_, FpuBlockIs64Bit());
}

bool MipsRegisterLayout::LoadCategory(std::uint32_t category,
                                      const std::function<bool(std::uint32_t)>& load) const {
    switch (category) {
    case category::all:
        return LoadCategory(category::general, load) &&
               (!HasFpu() || LoadCategory(category::fpu, load)) &&
               (!HasDsp() || LoadCategory(category::dsp, load)) &&
               (!HasMsa() || LoadCategory(category::msa, load));
    case category::fpu:
        return HasFpu() && !core_.fpu_enabled() ? true : load(category);
    case category::dsp:
        return HasDsp() && !core_.dsp_enabled() ? true : load(category);
    case category::msa:
        return HasMsa() && !core_.msa_enabled() ? true : load(category);
    default:
        return load(category);
    }
}

MipsRegisterListPlan MipsRegisterLayout::RegisterList(std::uint32_t probeType) const {
    MipsRegisterListPlan plan;
    auto& list = plan.registers;
    const std::uint32_t w = width_;
    for (std::uint32_t r = 0; r < 32; ++r) {
        list.push_back({r, r * w, category::general, access::plain});
    }
    // Release 6 dropped the accumulator pair; its DSP revision 3 brings it back.
    if ((!core_.has_r6_instruction_set() && !core_.is_nanomips()) || core_.has_dsp3()) {
        list.push_back({64, 32 * w, category::general, access::plain});
        list.push_back({65, 33 * w, category::general, access::plain});
    }
    std::uint32_t slot = 34;
    for (std::uint32_t r : {kPc, kStatus, kCause, kEpc, kBadVAddr}) {
        list.push_back({r, slot++ * w, category::general, access::plain});
    }

    if (const auto fpu = BlockOffset(category::fpu); fpu && HasFpu()) {
        std::uint32_t controls = *fpu + 128;
        if (!FpuBlockIs64Bit()) {
            if (core_.fpu_supports_64bit_float()) {
                for (std::uint32_t i = 0; i < 16; ++i) {
                    list.push_back({kFirstDouble + 2 * i, *fpu + 8 * i, category::fpu,
                                    access::double_view, static_cast<std::int32_t>(32 + 2 * i)});
                }
            }
            for (std::uint32_t i = 0; i < 32; ++i) {
                list.push_back({32 + i, *fpu + 4 * i, category::fpu, access::single_half});
            }
        } else {
            controls = *fpu + 256;
            for (std::uint32_t i = 0; i < 32; ++i) {
                list.push_back(
                    {kFirstDouble + i, *fpu + 8 * i, category::fpu, access::double_view});
            }
            if (core_.fpu_supports_32bit_float()) {
                for (std::uint32_t i = 0; i < 32; ++i) {
                    list.push_back({32 + i, *fpu + 8 * i, category::fpu, access::single_half,
                                    static_cast<std::int32_t>(kFirstDouble + i)});
                }
            }
        }
        for (std::uint32_t r : kFpuControls) {
            list.push_back({r, controls, category::fpu, access::plain});
            controls += 4;
        }
    }

    if (const auto dsp = BlockOffset(category::dsp)) {
        for (std::uint32_t i = 0; i < 7; ++i) {
            list.push_back({kFirstDsp + i, *dsp + 4 * i, category::dsp, access::plain});
        }
    }

    if (const auto msa = BlockOffset(category::msa)) {
        for (std::uint32_t i = 0; i < 32; ++i) {
            list.push_back({kFirstVector + i, *msa + 16 * i, category::msa, access::vector});
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            list.push_back(
                {kFirstMsaControl + i, *msa + 512 + 4 * i, category::msa, access::plain});
        }
    }

    auto& ranges = plan.ranges;
    ranges.push_back({72, 327}); // CP0
    if (core_.has_vze()) {
        ranges.push_back({431, 686}); // guest CP0
    }
    if (MipsRegsProbeReachesDebugUnit(probeType)) {
        const std::uint32_t first = core_.soc_kind_is_8() ? 720 : 719;
        ranges.push_back({first, first});
        if (first == 719) {
            ranges.push_back({720, 720});
        }
        if (core_.has_pd_trace()) {
            ranges.push_back({721, 721});
        }
        const bool complex = core_.has_cbt();
        if (core_.has_instruction_breakpoints()) {
            ranges.push_back({722, 782});
            if (complex) {
                ranges.push_back({783, 812});
                ranges.push_back({928, 987});
            }
        }
        if (core_.has_data_breakpoints()) {
            ranges.push_back({813, 888});
            if (complex) {
                ranges.push_back({889, 918});
                ranges.push_back({988, 1047});
            }
        }
        if (complex) {
            ranges.push_back({1048, 1049});
        }
        if (core_.has_iflow_trace()) {
            ranges.push_back({920, 926});
        }
        ranges.push_back({1080, 7654});
    }
    // Registers only a 64-bit thread of a 64-bit core has.
    if (width_ == 8 && core_.address_width() == 64) {
        ranges.push_back({1065, 1079});
    }
    return plan;
}

} // namespace mips_regs
