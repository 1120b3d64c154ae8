// The register list and register blocks of CThreadMIPS: every block register of the core's layout
// lives in its category's context, which the comms move in one transfer each.

#include "debug/threads/mips/mips_thread.h"

#include "debug/threads/mips/regs/mips_register_list.h"
#include "targets/mips_config.h"

namespace {

// The general block has this many slots on either width.
constexpr std::uint32_t kMipsGeneralSlots = mips_regs::MipsRegisterLayout::kGeneralSlots;

// Where a category's block lies in the thread's context buffer: at the place its largest form
// takes, so that a block that grows or shrinks with Status or Config5 never moves another.
std::int64_t MipsContextPlace(const mips_regs::MipsRegisterLayout& layout, std::uint32_t category) {
    const std::uint32_t general = layout.BlockSize(mips_thread::kCategoryGeneral, true);
    const std::uint32_t dsp = layout.BlockSize(mips_thread::kCategoryDsp, true);
    const std::uint32_t fpu = layout.BlockSize(mips_thread::kCategoryFpu, true);
    switch (category) {
    case mips_thread::kCategoryAll:
    case mips_thread::kCategoryGeneral:
        return 0;
    case mips_thread::kCategoryDsp:
        return general;
    case mips_thread::kCategoryFpu:
        return general + dsp;
    case mips_thread::kCategoryMsa:
        return general + dsp + fpu;
    default:
        return -1;
    }
}

} // namespace

mips_regs::MipsRegisterLayout CThreadMIPS::RegisterLayout() {
    return mips_regs::MipsRegisterLayout(Configuration(),
                                         GetGeneralRegisterBlockSize() / kMipsGeneralSlots);
}

void CThreadMIPS::BuildMipsRegisterList() {
    const mips_regs::MipsRegisterLayout layout = RegisterLayout();
    // The blocks keep their places whatever the configuration, so values already read stay
    // where the rebuilt list finds them.
    registerContext_.resize(layout.BlockSize(mips_thread::kCategoryAll, true), 0);
    registerList().Clear();
    const mips_regs::MipsRegisterListPlan plan =
        layout.RegisterList(static_cast<std::uint32_t>(id().corePart.probe.type));
    for (const mips_regs::MipsListedRegister& listed : plan.registers) {
        AddRegister(listed.number, listed.contextOffset, listed.category, listed.accessKind,
                    listed.secondary);
    }
    for (const mips_regs::MipsRegisterRange& range : plan.ranges) {
        AddRegisterRange(range.first, range.last);
    }
}

std::uint32_t CThreadMIPS::GetRegisterBlockSize(std::uint32_t category, bool largest) {
    return RegisterLayout().BlockSize(category, largest);
}

std::int64_t CThreadMIPS::GetRegisterBlockOffset(std::uint32_t category) {
    const std::optional<std::uint32_t> offset = RegisterLayout().BlockOffset(category);
    return offset ? static_cast<std::int64_t>(*offset) : -1;
}

bool CThreadMIPS::LoadRegisterCategory(std::uint32_t category) {
    return RegisterLayout().LoadCategory(category,
                                         [this](std::uint32_t c) { return FetchContext(c); });
}

void* CThreadMIPS::GetContext(std::uint32_t contextClass) {
    const std::uint32_t category = contextClass == 0 ? kMainContext : contextClass;
    const mips_regs::MipsRegisterLayout layout = RegisterLayout();
    const std::int64_t place = MipsContextPlace(layout, category);
    if (place < 0 || !layout.BlockOffset(category) || layout.BlockSize(category, false) == 0 ||
        static_cast<std::uint64_t>(place) + layout.BlockSize(category, false) >
            registerContext_.size()) {
        return nullptr;
    }
    return registerContext_.data() + place;
}

std::uint16_t CThreadMIPS::GetContextSize(std::uint32_t contextClass) {
    const std::uint32_t category = contextClass == 0 ? kMainContext : contextClass;
    if (GetContext(category) == nullptr) {
        return 0;
    }
    return static_cast<std::uint16_t>(RegisterLayout().BlockSize(category, false));
}

bool CThreadMIPS::ContextInTargetOrder() {
    // Both the probe comms and the stub transfers fill the slots in host byte order.
    return false;
}
