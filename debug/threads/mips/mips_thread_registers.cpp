// The register list and register blocks of CThreadMIPS: every block register of the core's layout
// lives in its category's context, which the comms move in one transfer each.

#include "debug/threads/mips/mips_thread.h"

#include "debug/comms/remote_comms.h"
#include "debug/threads/mips/regs/mips_register_list.h"
#include "debug/threads/mips/regs/mips_stub_blocks.h"
#include "targets/mips_config.h"

#include <stdexcept>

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

// The gdbserver behind the thread's comms: the comms itself, or the one an OS-awareness layer
// wraps; null when the thread is not reached through a gdbserver's comms.
GDB_RSPComms* MipsStubServerOf(CGenericComms& comms) {
    if (auto* gdb = dynamic_cast<GDB_RSPComms*>(&comms)) {
        return gdb;
    }
    CGenericComms* raw = comms.GetRawComms();
    return raw != nullptr && raw != &comms ? dynamic_cast<GDB_RSPComms*>(raw) : nullptr;
}

// The block transfers' view of a MIPS thread behind a gdbserver: its description map and reply,
// and the thread's comms for the transfers. Single registers go to the comms by number, never
// back through the thread's contexts, whose loading is what asked for the block.
class MipsThreadStubSource : public mips_regs::MipsStubRegisterSource {
public:
    MipsThreadStubSource(CGenericComms& comms, GDB_RSPComms& gdb, const STPID& thread)
        : comms_(comms), gdb_(gdb), thread_(thread) {}

    bool Describe(std::uint32_t number, targets::gdb_register_description& out) override {
        return gdb_.DescribeRegister(thread_, number, out);
    }
    std::uint32_t ReplyLength() override { return gdb_.ReplyBufferSize(thread_); }
    bool ReadBlock(std::uint32_t category, void* buffer, std::uint32_t size) override {
        return comms_.ReadRegisterBuffer(thread_, category, buffer, size);
    }
    bool WriteBlock(std::uint32_t category, const void* buffer, std::uint32_t size) override {
        return comms_.WriteRegisterBuffer(thread_, category, buffer, size);
    }
    std::vector<integer_variant> ReadRegisters(const std::vector<std::uint32_t>& numbers) override {
        return comms_.ReadRegisters(thread_, numbers);
    }
    void WriteRegisters(const std::vector<std::uint32_t>& numbers,
                        const std::vector<integer_variant>& values) override {
        comms_.WriteRegisters(thread_, numbers, values);
    }
    bool ReadThreadRegister(std::uint32_t number, integer_variant& value) override {
        try {
            const std::vector<integer_variant> values = comms_.ReadRegisters(thread_, {number});
            if (values.size() != 1) {
                return false;
            }
            value = values.front();
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }
    bool WriteThreadRegister(std::uint32_t number, const integer_variant& value) override {
        try {
            comms_.WriteRegisters(thread_, {number}, {value});
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

private:
    CGenericComms& comms_;
    GDB_RSPComms& gdb_;
    STPID thread_;
};

// The block category of a context class: the main context is the general block.
std::uint32_t MipsStubCategoryOf(std::uint32_t contextClass) {
    return contextClass == CGenericThread::kMainContext || contextClass == 0
               ? mips_thread::kCategoryGeneral
               : contextClass;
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

bool CThreadMIPS::IsValidRegisterIndex(std::uint32_t number) {
    if (number == ThreadRegisterEntry::kNoNumber) {
        return false;
    }
    GDB_RSPComms* gdb = comms() ? MipsStubServerOf(*comms()) : nullptr;
    if (gdb == nullptr) {
        return true;
    }
    // Behind a gdbserver a register exists when the server describes it; the FPU registers of
    // a core with an FPU count even when it does not.
    targets::gdb_register_description described;
    if (gdb->DescribeRegister(id(), number, described)) {
        return true;
    }
    const bool fpuRegister = (number >= 32 && number <= 63) || (number >= 335 && number <= 398);
    return fpuRegister && Configuration().has_fpu();
}

bool CThreadMIPS::ContextInTargetOrder() {
    // Both the probe comms and the stub transfers fill the slots in host byte order.
    return false;
}

bool CThreadMIPS::FetchContext(std::uint32_t contextClass) {
    // The connection is open, and the status asked in this call, before the kept blocks are
    // judged: a connection starts with no block read.
    ThreadConnection connection(*this, true);
    if (!connection.IsConnected()) {
        return false;
    }
    const HaltMark before = CurrentHaltMark();
    if (HaltMarkHolds(keptMark_)) {
        contextValidMask_ |= keptContexts_;
    } else {
        keptContexts_ = 0;
    }
    const bool result = CGenericThread::FetchContext(contextClass);
    // A write sent since the stamp was taken ends the halt it stamps.
    const HaltMark after = CurrentHaltMark();
    if (result && after.stamp != 0 && after.stamp == before.stamp) {
        keptContexts_ = contextValidMask_ & ~pendingBits_;
        keptMark_ = after;
    } else if (after.stamp == 0 || after.stamp != before.stamp) {
        keptContexts_ = 0;
    }
    return result;
}

bool CThreadMIPS::FlushContext(std::uint32_t contextClass, bool forced) {
    const bool written = CGenericThread::FlushContext(contextClass, forced);
    if (!written) {
        keptContexts_ = 0;
    }
    return written;
}

void CThreadMIPS::InvalidateContext() {
    CGenericThread::InvalidateContext();
    keptContexts_ = 0;
}

bool CThreadMIPS::ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                            std::uint32_t size) {
    GDB_RSPComms* gdb = MipsStubServerOf(*comms());
    if (gdb == nullptr) {
        return false;
    }
    MipsThreadStubSource source(*comms(), *gdb, id());
    return mips_regs::ReadRegisterBlockViaStub(RegisterLayout(), source,
                                               MipsStubCategoryOf(contextClass), buffer, size);
}

bool CThreadMIPS::WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                           std::uint32_t size) {
    GDB_RSPComms* gdb = MipsStubServerOf(*comms());
    if (gdb == nullptr) {
        return false;
    }
    MipsThreadStubSource source(*comms(), *gdb, id());
    // The gdbserver's reply carries the byte order its comms reported for the thread.
    const bool bigEndian = description().threadWord != 0;
    return mips_regs::WriteRegisterBlockViaStub(RegisterLayout(), source, bigEndian,
                                                MipsStubCategoryOf(contextClass), buffer, size);
}
