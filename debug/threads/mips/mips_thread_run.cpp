// The MIPS thread's instruction sets, software breakpoints, stops, steps, boot modes and
// semihosting hooks: each operation hands the thread's facts to the ISA and stop rules.

#include "debug/threads/mips/mips_thread.h"

#include "debug/comms/remote_comms.h"

#include "debug/breakpoints/breakpoint_gdb_server.h"
#include "debug/breakpoints/breakpoint_request.h"
#include "debug/breakpoints/mips/debug_register_access.h"
#include "debug/breakpoints/mips/mips_hardware_breakpoint.h"
#include "debug/breakpoints/mips_trigger.h"
#include "debug/threads/mips/dis_mips.h"
#include "debug/threads/mips/isa/mips_break_instruction.h"
#include "debug/threads/mips/isa/mips_isa_geometry.h"
#include "debug/threads/mips/stop/mips_boot_mode.h"
#include "debug/threads/mips/stop/mips_step_rules.h"
#include "debug/threads/mips/stop/mips_stop_analysis.h"
#include "debug/threads/os_awareness.h"
#include "debug/threads/previous_address.h"
#include "debug/threads/program_file_context.h"
#include "targets/mips_config.h"

#include <stdexcept>
#include <string>

namespace {

// Thread events of the ISA rules.
constexpr APPNOTIFY kMipsIsaChangedEvent = 25;

// The status code a thread records when it is free of its trigger counts.
constexpr std::uint32_t kMipsTriggersFreeStatus = 3;

// Breakpoint types and where they are made.
constexpr std::uint32_t kMipsCodeBreakpoint = 1;
constexpr std::uint32_t kMipsDataReadBreakpoint = 2;
constexpr std::uint32_t kMipsDataWriteBreakpoint = 3;
// SupportsBreakpointKind compares its mode argument with 0 (any), 1 (software) and 2 (hardware),
// and its implementation argument with 0 (any), 1 (break instruction), 3 (comparator) and 4
// (gdbserver). The names of these constants are split between location, placement and mechanism,
// but they share those two number ranges.
constexpr std::uint32_t kMipsAnyLocation = 0;
constexpr std::uint32_t kMipsHardwareLocation = 2;
constexpr std::uint32_t kMipsAnyPlacement = 0;
constexpr std::uint32_t kMipsTriggerPlacement = 3;
constexpr std::uint32_t kMipsSoftwareMechanism = 1;
constexpr std::uint32_t kMipsBreakInstructionPlacement = 1;
// A request's mechanism and creation kinds of the breakpoints the thread makes.
constexpr std::int32_t kMipsHardwareMechanism = 2;
constexpr std::int32_t kMipsTriggerCreation = 3;
// Compared both with a request's signed creation kind and, after a cast, with the unsigned
// implementation argument of SupportsBreakpointKind, so one value has to serve both.
constexpr std::int32_t kMipsGdbServerCreation = 4;

std::uint64_t MipsLowValue(const integer_variant& value) {
    return value.to_uint64();
}

} // namespace

// What the stop and step rules read and change, answered by the thread.
class CThreadMIPS::StopHost : public mips_stop::CMipsStopHost {
public:
    explicit StopHost(CThreadMIPS& thread) : thread_(thread) {}

    // An exception from the read passes through to the rule that asked; the write below is the one
    // that turns std::runtime_error into false.
    std::uint64_t ReadRegisterByNumber(std::uint32_t number) override {
        return MipsLowValue(thread_.ReadRegisterByNumber(number));
    }
    bool WriteRegisterByNumber(std::uint32_t number, std::uint64_t value) override {
        try {
            thread_.WriteRegisterByNumber(number, integer_variant(value));
        } catch (const std::runtime_error&) {
            return false;
        }
        return true;
    }
    // On failure the caller's value is left untouched, so a rule has to look at the result before
    // it uses the value.
    bool ReadRegisterValue(std::uint32_t number, std::uint64_t& value) override {
        integer_variant read;
        if (!thread_.ReadRegisterValue(RegisterSpecification{number, 0, kNoRegister}, read)) {
            return false;
        }
        value = MipsLowValue(read);
        return true;
    }
    bool WriteRegisterValue(std::uint32_t number, std::uint64_t value) override {
        return thread_.WriteRegistersByIndex(RegisterSpecification{number, 0, kNoRegister},
                                             integer_variant(value));
    }
    // The status is asked for first and ErrorCode copied afterwards, so the words belong to this
    // request and not to an earlier stop. When the request fails, the caller's words stay as they
    // were.
    bool InquireStatus(mips_stop::MipsStatusWords& words) override {
        if (!thread_.ReadStatusWords()) {
            return false;
        }
        words = thread_.ErrorCode();
        return true;
    }
    bool ReadProgramCounter(TargetAddress& pc) override { return thread_.ReadPC(pc); }
    std::string SignalName(std::uint32_t signal) override {
        return CGenericThread::GetSignalText(signal);
    }
    bool IsCurrentThread() override { return thread_.IsCurrentThread(); }

private:
    // A plain reference back to the thread that holds this host in stopHost_; the host must not be
    // used after that thread is gone.
    CThreadMIPS& thread_;
};

// Made on first use and reused after that, so a thread that never has a stop or step rule applied
// to it makes no host.
CThreadMIPS::StopHost& CThreadMIPS::Host() {
    if (!stopHost_) {
        stopHost_ = std::make_shared<StopHost>(*this);
    }
    return *stopHost_;
}

// Worked out anew on each call from the configuration and the thread's address width, so the ISA
// rules follow a change in either without anything to refresh.
mips_isa::CoreIsa CThreadMIPS::CoreIsa() {
    return mips_isa::CoreIsaFromConfig(Configuration(), addressKind_ == TargetAddress::kind_64);
}

mips_stop::MipsCoreTraits CThreadMIPS::CoreTraits() {
    const targets::mips::config& core = Configuration();
    mips_stop::MipsCoreTraits traits;
    traits.release6 = core.has_r6_instruction_set();
    traits.nanoMips = core.is_nanomips();
    traits.hasMt = core.has_mt();
    traits.bigEndian = core.is_big_endian();
    return traits;
}

// The reverse of TranslateAddress: the comms get the short form of an address, while comparisons
// inside the thread use the extended one.
TargetAddress CThreadMIPS::CommsMemoryAddress(const TargetAddress& address) {
    // A 32-bit core's address sign-extended on a 64-bit thread goes back to its 32 bits; every
    // other address is left alone.
    TargetAddress narrowed = address;
    // The round trip is the test. Where CoreAddress sign-extends, 0xFFFFFFFF80001000 masks to
    // 0x80001000, extends back to the same value and is therefore sent as 0x80001000.
    // 0x9000000080001000 comes back different, so its upper half means something and is kept.
    if (CoreAddress(address.value & 0xFFFFFFFFu) == address.value) {
        narrowed.value &= 0xFFFFFFFFu;
    }
    return narrowed;
}

// Only a value that fits in 32 bits goes through CoreAddress; a wider one is taken to be in its
// full form already and is returned as it came.
TargetAddress CThreadMIPS::TranslateAddress(const TargetAddress& address) {
    TargetAddress extended = address;
    if (address.value <= 0xFFFFFFFFu) {
        extended.value = CoreAddress(address.value);
    }
    return extended;
}

// An address to be matched by the target takes the same short form as one used for a memory
// access.
TargetAddress CThreadMIPS::TranslateMatchAddress(const TargetAddress& address) {
    return CommsMemoryAddress(address);
}

// Both sides are brought to the extended form before the base compares them. Otherwise 0x80001000
// from a user and 0xFFFFFFFF80001000 from a register would count as two places on a thread that
// sign-extends.
bool CThreadMIPS::AddressesMatch(const TargetAddress& a, const TargetAddress& b,
                                 bool& modeDiffers) {
    return CGenericThread::AddressesMatch(TranslateAddress(a), TranslateAddress(b), modeDiffers);
}

// ---- Instruction sets. ----
bool CThreadMIPS::ReadInstructionBytes(InstructionBytes& instruction) {
    // One read fetches two maximum-size instructions, and later requests are answered from those
    // bytes while the same halt lasts. With size 4 and 8 bytes kept from 0x1000, a request at
    // 0x1004 needs 4 + 4 = 8 bytes and is served from them; one at 0x1006 needs 6 + 4 = 10 and
    // goes to the target again.
    const std::size_t size = GetMaxInstrSize();
    const TargetAddress at = instruction.address;
    // The tests depend on their order: the address is known to be at or above the start of the
    // kept bytes before the start is subtracted from it, so the unsigned difference cannot wrap to
    // a huge value.
    if (keptCode_.result && HaltMarkHolds(keptCodeMark_) && at.space == keptCode_.address.space &&
        at.value >= keptCode_.address.value &&
        at.value - keptCode_.address.value + size <= keptCode_.bytes.size()) {
        const auto from = static_cast<std::ptrdiff_t>(at.value - keptCode_.address.value);
        instruction.bytes.assign(keptCode_.bytes.begin() + from,
                                 keptCode_.bytes.begin() + from +
                                     static_cast<std::ptrdiff_t>(size));
        instruction.offset = 0;
        instruction.result = true;
        return true;
    }
    // The mark is taken before the read. Should the halt end while the bytes are on their way,
    // they carry the older mark and are not taken for code of the next halt.
    const HaltMark mark = CurrentHaltMark();
    keptCode_ = InstructionBytes();
    keptCode_.address = at;
    // A stamp of 0 skips the double-length read, because bytes that belong to no halt could not be
    // reused. A failed read is no error yet either: two instructions may reach past readable
    // memory where one does not, so the base gets its own try below.
    if (mark.stamp != 0 && ReadCodeBytes(keptCode_, 2 * size)) {
        keptCodeMark_ = mark;
        instruction.bytes.assign(keptCode_.bytes.begin(),
                                 keptCode_.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        instruction.offset = 0;
        instruction.result = true;
        return true;
    }
    // Not halted under the comms' stamp, or the next instruction lies where nothing reads.
    keptCode_.result = false;
    return CGenericThread::ReadInstructionBytes(instruction);
}

// The decoder holds this thread by pointer and reads code only when it is called. Passing it to a
// rule costs nothing by itself, but it must not be kept longer than the thread.
mips_isa::InstructionDecoder CThreadMIPS::GeometryDecoder() {
    return [this](const TargetAddress& address) {
        return mips_thread::GeometryDecode(*this, address);
    };
}

std::uint32_t CThreadMIPS::GetIsaModeAtAddress(const TargetAddress& address, bool withAse) {
    // The program file's functions tell compressed code (MIPS16e, microMIPS) from standard code
    // by their symbols' marking; elsewhere the code is of unknown kind.
    ProgramFileContext* context = GetProgramFileContext();
    // No context or no program file gives kind 0, the unknown kind, which leaves the decision to
    // the script's modes and the thread's default.
    const std::int32_t codeKind =
        context != nullptr && context->HasProgramFile()
            ? static_cast<std::int32_t>(context->InstructionModeAt(address))
            : 0;
    // The default mode goes in as a function, so its value is fetched when the rule asks for it
    // and not when this call is set up.
    return mips_isa::IsaModeAtAddress(
        CoreIsa(), codeKind, scriptIsaModes_, 0, [this] { return defaultIsaMode_; }, withAse);
}

std::uint32_t CThreadMIPS::IsaModeAt(std::uint64_t address) {
    return GetIsaModeAtAddress(TargetAddress(address, addressKind_), false);
}

std::uint32_t CThreadMIPS::GetIsaModeForCompression(std::uint32_t mode, bool wantCompressed) {
    return mips_isa::IsaModeForCompression(CoreIsa(), mode, wantCompressed);
}

// When the status cannot be read, the present default ISA stays in force.
void CThreadMIPS::RefreshIsaFromStatus() {
    if (ReadStatusWords()) {
        SetIsaFromStatusWord(ErrorCode().second);
    }
}

void CThreadMIPS::SetIsaFromStatusWord(std::uint32_t modeWord) {
    const std::uint32_t mode = mips_isa::IsaFromStatusWord(CoreIsa(), modeWord);
    // Listeners are told only of a real change, and the new mode is stored first, so one that asks
    // the thread for instruction sizes from inside the event gets those of the new ISA.
    if (mode != defaultIsaMode_) {
        defaultIsaMode_ = mode;
        Notify(kMipsIsaChangedEvent, CNotifyParmeter());
    }
}

void CThreadMIPS::SetIsaMode(std::uint32_t isaCode) {
    // Changes only the script's choice for code that nothing else describes. The default mode,
    // which SetIsaFromStatusWord keeps up to date, is not touched, and no event is sent.
    scriptIsaModes_.undescribed = mips_isa::IsaOf(isaCode);
}

std::uint8_t CThreadMIPS::GetMinInstrSize() {
    return mips_isa::MinInstructionSize(CoreIsa(), defaultIsaMode_, programAseWord_,
                                        scriptIsaModes_);
}

// Rests on the default ISA alone, while the minimum also takes in the program's ASE word and the
// script's modes. ReadInstructionBytes measures its reads by this value.
std::uint8_t CThreadMIPS::GetMaxInstrSize() {
    return mips_isa::MaxInstructionSize(defaultIsaMode_);
}

std::vector<std::uint8_t> CThreadMIPS::GetInstrSizes() {
    // The minimum and maximum stand in when the default ISA has no sizes of its own to offer; the
    // same fallback pair is used for the lookups by address below.
    return mips_isa::InstructionSizeList(
        mips_isa::SizesOfIsaOr(defaultIsaMode_, {GetMinInstrSize(), GetMaxInstrSize()}));
}

bool CThreadMIPS::GetMinMaxInstrSizesAtAddress(const TargetAddress& address, std::uint8_t& minimum,
                                               std::uint8_t& maximum) {
    const mips_isa::InstructionSizes sizes = mips_isa::SizesOfIsaOr(
        GetIsaModeAtAddress(address, false), {GetMinInstrSize(), GetMaxInstrSize()});
    // Both outputs are written even when the result is false, which happens when the maximum is 0.
    minimum = sizes.minimum;
    maximum = sizes.maximum;
    return maximum != 0;
}

// Returns the start of the instruction before the address; it does not round the address itself
// down. The sizes are looked up again for each place the search asks about, because the ISA may
// change from one function to the next.
TargetAddress CThreadMIPS::AlignToInstruction(const TargetAddress& address) {
    const auto sizesAt = [this](const TargetAddress& at) {
        return mips_isa::SizesOfIsaOr(GetIsaModeAtAddress(at, false),
                                      {GetMinInstrSize(), GetMaxInstrSize()});
    };
    // With one instruction size the decode only says whether the instruction before is a
    // transfer, which the address does not depend on: the call stacks' scans walk back without
    // reading code.
    TargetAddress twoBack = address;
    // Two bytes back lies inside the preceding instruction whether that is 2 or 4 bytes long. From
    // 0x1004 it is 0x1002, which is the second half of a 4-byte instruction at 0x1000 or the whole
    // of a 2-byte one at 0x1002.
    twoBack.value -= 2;
    const mips_isa::InstructionSizes sizes = sizesAt(twoBack);
    const auto previous = mips_isa::PreviousInstructionAddress(
        address, sizesAt,
        sizes.minimum == sizes.maximum ? mips_isa::InstructionDecoder() : GeometryDecoder());
    // Having no previous address is reported by an exception, never by a special value, so a
    // caller that scans backwards has to be ready to catch it.
    if (!previous) {
        throw PreviousAddressWouldWrap();
    }
    return previous->address;
}

TargetAddress CThreadMIPS::AddressAfterInstruction(const TargetAddress& address, std::uint8_t size,
                                                   std::uint8_t flag, std::uint8_t secondSize) {
    return mips_isa::AddressAfterInstruction(address, size, flag, secondSize);
}

bool CThreadMIPS::IsLoadStoreAt(const TargetAddress& address) {
    return mips_isa::IsLoadStoreAt(GeometryDecoder(), address);
}

// The ISA is looked up at the address, but the bits adjusted are those of the value, and the two
// need not be equal.
std::uint64_t CThreadMIPS::AdjustAddressForIsa(const TargetAddress& address, std::uint64_t value) {
    return mips_isa::AdjustBreakpointAddressBits(GetIsaModeAtAddress(address, false), value);
}

std::string CThreadMIPS::GetCoreDisplayName(const std::string& defaultName) const {
    return mips_isa::CoreDisplayName(&Configuration(), defaultName);
}

// ---- Software breakpoints. ----

mips_isa::BreakCodePools& CThreadMIPS::BreakCodes() {
    // A child thread shares its MIPS parent's pools. If the parent has none yet, it is made to get
    // them first, and it asks its own parent in the same way, so the pools are created at the top
    // of the chain and handed down. Separate pools could give the same break code to two threads.
    // A thread with no parent, or with one of another architecture, makes its own.
    if (!breakCodePools_) {
        auto* mipsParent = dynamic_cast<CThreadMIPS*>(parent_);
        breakCodePools_ =
            mipsParent != nullptr && mipsParent != this ? mipsParent->breakCodePools_ : nullptr;
        if (mipsParent != nullptr && !breakCodePools_) {
            mipsParent->BreakCodes();
            breakCodePools_ = mipsParent->breakCodePools_;
        }
        if (!breakCodePools_) {
            breakCodePools_ = std::make_shared<mips_isa::BreakCodePools>();
        }
    }
    return *breakCodePools_;
}

namespace {

// Gathers what the choice of a break instruction depends on. Planting, recognising and measuring a
// break all start from here, so the three agree about the code at an address.
mips_isa::BreakSite MipsBreakSite(CThreadMIPS& thread, const TargetAddress& address,
                                  std::uint32_t instructionSet) {
    mips_isa::BreakSite site;
    // An ISA named by the caller wins; 0 means it is not known and has to be looked up at the
    // address.
    site.isa = mips_isa::IsaOf(instructionSet) != 0 ? mips_isa::IsaOf(instructionSet)
                                                    : thread.GetIsaModeAtAddress(address, false);
    site.bigEndian = thread.Configuration().is_big_endian();
    site.linuxStub = thread.UsesLinuxDebugStub();
    // The original instruction's length, which only microMIPS and nanoMIPS breaks follow: code
    // of one instruction size is not read for it.
    if (mips_isa::IsMicroMipsIsa(site.isa) || mips_isa::IsNanoMipsIsa(site.isa)) {
        site.decodedLength = mips_isa::DecodedLengthAt(thread.GeometryDecoder(), address);
    }
    return site;
}

} // namespace

std::vector<std::uint8_t> CThreadMIPS::GetBreakpointInstruction(const TargetAddress& address,
                                                                std::uint32_t instructionSet) {
    mips_isa::BreakInstruction made = mips_isa::SoftwareBreakInstruction(
        MipsBreakSite(*this, address, instructionSet), BreakCodes());
    // The reservation of the break code waits in this member for the breakpoint that plants the
    // bytes. The next call overwrites it, so it has to be picked up before another instruction is
    // asked for.
    pendingBreakToken_ = std::move(made.reservation);
    return made.bytes;
}

bool CThreadMIPS::IsBreakpointInstructionAt(const TargetAddress& address,
                                            const std::vector<std::uint8_t>& bytes) {
    // Works without the code pools, so testing bytes or asking for a size, as below, reserves no
    // break code.
    return mips_isa::IsSoftwareBreakInstruction(MipsBreakSite(*this, address, 0), bytes);
}

std::int32_t CThreadMIPS::GetBreakpointInstructionSize(const TargetAddress& address) {
    return mips_isa::SoftwareBreakSize(MipsBreakSite(*this, address, 0));
}

bool CThreadMIPS::CanWriteSoftwareBreakpoint(const TargetAddress& address) {
    return mips_isa::SoftwareBreakpointAllowedAt(CoreIsa(), address);
}

std::int32_t CThreadMIPS::GetBreakpointKind(const TargetAddress& address) {
    return mips_isa::BreakpointKind(GetIsaModeAtAddress(address, false),
                                    static_cast<std::uint8_t>(BreakpointInstructionSize(address)));
}

// The cases are sorted out from the special to the general: the server's own breakpoints, then
// planted break instructions, then hardware comparators. For a code breakpoint with mode 1, the
// implementation 1 is accepted on a probe and refused behind a gdbserver, while implementation 4
// is accepted only behind the server.
bool CThreadMIPS::SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                         std::uint32_t implementation) {
    // Behind a gdbserver a code breakpoint is the server's own: a break instruction planted in a
    // process's memory would trap into the server's host, not into the debugger.
    if (implementation == static_cast<std::uint32_t>(kMipsGdbServerCreation)) {
        return type == kMipsCodeBreakpoint && BehindGdbServer();
    }
    // Has to come before the general software case below, which would accept the same request.
    if (mode == kMipsSoftwareMechanism && implementation == kMipsBreakInstructionPlacement &&
        BehindGdbServer()) {
        return false;
    }
    // Software breakpoints plant the break instruction of the ISA at the address.
    if (mode == kMipsSoftwareMechanism && implementation == kMipsBreakInstructionPlacement) {
        return type == kMipsCodeBreakpoint;
    }
    // Until the set-up has taken the core's comparators over, a hardware request is kept for
    // them rather than refused as if the core had none.
    const bool free = status_ == kMipsTriggersFreeStatus || HardwareBreakpointsPending();
    // The unit is asked for (and made) only when the answer depends on its comparators.
    const auto served = [&](std::int32_t unitType) {
        // The order of the two operands matters: when the thread is free of its counts, the unit
        // is not asked and so is not made just to answer this question.
        const auto triggers = [&] { return free || BreakpointUnitCount(unitType) != 0; };
        // A mode or placement of "any" passes without a comparator, while the hardware ones need
        // one. Mode 1 with implementation 0 gets past the software cases above and is refused
        // here, since its mode is neither any nor hardware.
        const bool location =
            mode == kMipsAnyLocation || (mode == kMipsHardwareLocation && triggers());
        const bool placement = implementation == kMipsAnyPlacement ||
                               (implementation == kMipsTriggerPlacement && triggers());
        return location && placement;
    };
    switch (type) {
    case kMipsCodeBreakpoint:
        return served(mips_thread::kCodeUnit);
    case kMipsDataReadBreakpoint:
    case kMipsDataWriteBreakpoint:
        // A watchpoint has no software form, so it needs a data comparator even when both mode and
        // placement are "any". A code breakpoint asked for in the same way is accepted without
        // one.
        return (free || BreakpointUnitCount(mips_thread::kDataUnit) != 0) &&
               served(mips_thread::kDataUnit);
    default:
        return false;
    }
}

std::int32_t CThreadMIPS::GetHardwareBreakpointCount(std::uint32_t kind) {
    switch (kind) {
    case 0:
        return BreakpointUnitCount(mips_thread::kCodeUnit);
    case 1:
        return BreakpointUnitCount(mips_thread::kDataUnit);
    default:
        return 0;
    }
}

// Goes to the held units directly, since the getters used elsewhere may make them. Both pointers
// are dereferenced untested, so each must hold at least the null unit a thread has before its
// set-up.
void CThreadMIPS::ClearHardwareTriggers() {
    // Units not made yet have nothing to clear.
    instructionTriggers_->ClearAll();
    dataTriggers_->ClearAll();
}

std::vector<mips_thread::comparator_pair>
CThreadMIPS::BreakpointChoices(std::int32_t kind, std::int32_t unitType, std::int32_t index) {
    // The type is checked before a unit is fetched, so a wrong type does not cause one to be made.
    if (unitType != mips_thread::kCodeUnit && unitType != mips_thread::kDataUnit) {
        return {};
    }
    const std::shared_ptr<mips_thread::mipshwbreak> unit =
        unitType == mips_thread::kCodeUnit ? GetCodeBreakpointUnit() : GetDataBreakpointUnit();
    if (index < 0 || index >= unit->GetNumTriggers()) {
        return {};
    }
    switch (kind) {
    case 0:
        return unit->GetTupleChoices(index);
    case 1:
        return unit->GetQualifiedChoices(index);
    case 2:
        return unit->GetPrimedChoices(index);
    default:
        return {};
    }
}

// The kind is checked up front because the selection below treats whatever is not 0 or 1 as a
// request for the primed candidates.
std::vector<mips_thread::comparator_pair> CThreadMIPS::BreakpointChoicesForType(std::int32_t kind) {
    if (kind < 0 || kind > 2) {
        return {};
    }
    std::vector<mips_thread::comparator_pair> candidates;
    // The braced list holds its own copies of the two shared pointers, so both units stay alive
    // for the whole loop. Candidates of the code unit come before those of the data unit.
    for (const std::shared_ptr<mips_thread::mipshwbreak>& unit :
         {GetCodeBreakpointUnit(), GetDataBreakpointUnit()}) {
        const std::vector<mips_thread::comparator_pair> more =
            kind == 0   ? unit->GetTupleCandidates()
            : kind == 1 ? unit->GetQualifiedCandidates()
                        : unit->GetPrimedCandidates();
        candidates.insert(candidates.end(), more.begin(), more.end());
    }
    return candidates;
}

namespace {

std::vector<std::string> ChoiceTexts(const std::vector<mips_thread::comparator_pair>& pairs) {
    std::vector<std::string> texts;
    texts.reserve(pairs.size());
    for (const mips_thread::comparator_pair& pair : pairs) {
        // Each pair becomes its two numbers with a comma and no space between them: the pair 1 and
        // 3 gives "1,3".
        texts.push_back(std::to_string(pair.first) + "," + std::to_string(pair.second));
    }
    return texts;
}

// A number of the interface that does not fit the units' signed numbers names nothing.
std::int32_t ChoiceNumber(std::uint32_t number) {
    // 0x7FFFFFFF is the largest number kept; 0x80000000 and above become -1 instead of being cast
    // to some negative value. As a kind or an index, -1 gets an empty list from the lookups above.
    return number > 0x7FFFFFFFu ? -1 : static_cast<std::int32_t>(number);
}

} // namespace

std::vector<std::string> CThreadMIPS::GetBreakpointChoices(std::uint32_t kind, std::uint32_t type,
                                                           std::uint32_t index) {
    return ChoiceTexts(
        BreakpointChoices(ChoiceNumber(kind), ChoiceNumber(type), ChoiceNumber(index)));
}

std::vector<std::string> CThreadMIPS::GetBreakpointChoicesForType(std::uint32_t kind) {
    return ChoiceTexts(BreakpointChoicesForType(ChoiceNumber(kind)));
}

// Searches the code unit first and each unit from index 0 upwards, so when several comparators
// have triggered only the first in that order is reported. With none triggered the answer is
// kNoUnit with index -1.
mips_thread::comparator_pair CThreadMIPS::FirstTriggeredComparator() {
    for (const std::shared_ptr<mips_thread::mipshwbreak>& unit :
         {GetCodeBreakpointUnit(), GetDataBreakpointUnit()}) {
        for (std::int32_t index = 0; index < unit->GetNumTriggers(); ++index) {
            if (unit->IsTriggered(index)) {
                return {unit->GetUnitType(), index};
            }
        }
    }
    return {mips_thread::kNoUnit, -1};
}

void CThreadMIPS::SuspendTriggers() {
    for (const std::shared_ptr<mips_thread::mipshwbreak>& unit :
         {GetCodeBreakpointUnit(), GetDataBreakpointUnit()}) {
        for (std::int32_t index = 0; index < unit->GetNumTriggers(); ++index) {
            unit->GetTrigger(index)->suspend();
        }
    }
    // One flush after both units have been gone through, so the changes to all triggers are passed
    // on together. ResumeTriggers is the counterpart and ends in the same way.
    debugRegisters_->flush();
}

void CThreadMIPS::ResumeTriggers() {
    for (const std::shared_ptr<mips_thread::mipshwbreak>& unit :
         {GetCodeBreakpointUnit(), GetDataBreakpointUnit()}) {
        for (std::int32_t index = 0; index < unit->GetNumTriggers(); ++index) {
            unit->GetTrigger(index)->resume();
        }
    }
    debugRegisters_->flush();
}

void CThreadMIPS::ClearTriggerHits() {
    GetCodeBreakpointUnit()->ClearAllHits();
    GetDataBreakpointUnit()->ClearAllHits();
}

bool CThreadMIPS::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                   const CBreakpointRequest& request) {
    // Emptied first, so after a refused request the caller holds null and not the breakpoint it
    // passed in.
    breakpoint.reset();
    if (request.creation_kind == kMipsGdbServerCreation) {
        breakpoint = std::make_shared<CBreakpointGdbServer>(*this, request);
        return true;
    }
    try {
        // A refusal arrives in two ways, as a BreakpointError or as a null pointer, and both
        // become false here.
        breakpoint = CreateOwnBreakpoint(request);
    } catch (const BreakpointError&) {
        return false;
    }
    return breakpoint != nullptr;
}

bool CThreadMIPS::BehindGdbServer() {
    // Judges by the type of the thread's own comms; a thread without comms counts as not behind a
    // gdbserver.
    return comms_ && dynamic_cast<GDB_RSPComms*>(comms_.get()) != nullptr;
}

std::unique_ptr<CBreakpoint> CThreadMIPS::CreateOwnBreakpoint(const CBreakpointRequest& request) {
    if (request.creation_kind == kMipsGdbServerCreation && BehindGdbServer()) {
        return std::make_unique<CBreakpointGdbServer>(*this, request);
    }
    // Beyond the server's breakpoints only comparator ones are made here, so both the mechanism
    // and the creation kind must say so. Null means the request is of a kind this method does not
    // make.
    if (request.mechanism != kMipsHardwareMechanism ||
        request.creation_kind != kMipsTriggerCreation) {
        return nullptr;
    }
    std::int32_t unitType = mips_thread::kNoUnit;
    try {
        // The watch types are tested as a range, which relies on no other breakpoint type being
        // numbered between kWatchAccess and kWatchRange. A type outside it that is not code either
        // yields null before a unit is involved.
        if (request.type == breakpoint_types::kCode) {
            unitType = mips_thread::kCodeUnit;
        } else if (request.type >= breakpoint_types::kWatchAccess &&
                   request.type <= breakpoint_types::kWatchRange) {
            unitType = mips_thread::kDataUnit;
        } else {
            return nullptr;
        }
        // The breakpoint claims from the unit the thread holds then, not from the null unit it
        // holds before its set-up.
        return std::make_unique<BreakpointMips>(*this, unitType, request);
    } catch (const BreakpointError&) {
        // Passed on unchanged, so the caller gets the reason for the refusal. Other runtime errors
        // are logged by the next clause, if there is a logger, and end as null.
        throw;
    } catch (const std::runtime_error& error) {
        if (zel::logger* logger = MessageLogger()) {
            logger->info(std::string("Failed to initialise hardware breakpoint information: ") +
                         error.what());
        }
        return nullptr;
    }
}

// ---- Stops. ----

std::uint32_t CThreadMIPS::DecodeRunStatus() {
    // One copy of the status words serves the whole decode. The common decode supplies the base
    // reason, the analysis refines it with the facts and what it reads through the host, and the
    // changes it asks for are carried out here afterwards.
    const StatusWords words = ErrorCode();
    mips_stop::MipsStopFacts facts;
    facts.baseReason = DecodeCommonRunStatus(words);
    facts.hasMt = Configuration().has_mt();
    // A tc of 0 does not count as a thread context, even when the id names a thread; a tc of 2
    // does.
    facts.isThreadContext = id().NamesThread() && id().tc != 0;
    facts.stopStateKind = stopState_.kind;
    const mips_stop::MipsStopAnalysis analysis = mips_stop::AnalyseStop(words, facts, Host());
    if (analysis.demoteStopState) {
        // Works on a copy in which only the kind is replaced, so the other details of the stop
        // survive the demotion.
        ThreadStopState demoted = stopState_;
        demoted.kind = mips_stop::kStopStatePlain;
        SetStopState(demoted);
    }
    if (analysis.setIsaFromStatus) {
        // Comes after the stop state is settled, because a changed ISA sends an event and its
        // listeners may look at the thread.
        SetIsaFromStatusWord(words.second);
    }
    return analysis.reason;
}

void CThreadMIPS::GetStopCauseText(std::string& cause, std::string& kind) {
    mips_stop::GetStopCauseText(ErrorCode(), cause, kind, Host());
}

void CThreadMIPS::DescribeErrorCode(StatusWords code, std::string& text, std::string& detail) {
    // The cause goes to detail and the kind to text, the opposite of this method's parameter
    // order. The code explained is the one passed in, while the host still answers for the thread
    // as it is now.
    mips_stop::GetStopCauseText(code, detail, text, Host());
}

// ---- Steps. ----

bool CThreadMIPS::GetSingleStepSupport(bool& hardware, bool& software) {
    // A fixed answer for every core and connection, given without asking the target.
    hardware = true;
    software = false;
    return true;
}

bool CThreadMIPS::GetDelaySlotAddress(const TargetAddress& address, TargetAddress& slot,
                                      bool allowCompact) {
    // The instruction decoder is dereferenced here and in the two stop rules below, so it has to
    // be set before any of them is called.
    return mips_stop::GetDelaySlotAddress(address, slot, allowCompact, CoreTraits(), *decoder_,
                                          Host());
}

bool CThreadMIPS::IsInDelaySlot(const TargetAddress& address, const TargetAddress& next) {
    TargetAddress slot;
    // Compact branches are left out, and an address with no delay slot gives false. For a branch
    // at 0x1000 whose slot is 0x1004, only a next address of 0x1004 gives true; the values alone
    // are compared, not the address spaces.
    return GetDelaySlotAddress(address, slot, false) && slot.value == next.value;
}

void CThreadMIPS::AdjustPcAfterStop() {
    // Whatever registers the rule reads or changes go through the host, and so through the
    // thread's own register methods.
    mips_stop::AdjustPcAfterStop(CoreTraits(), *decoder_, Host());
}

bool CThreadMIPS::MatchesBreakpointAddress(const TargetAddress& stop,
                                           const TargetAddress& breakpoint, bool& viaDelaySlot) {
    return mips_stop::MatchesBreakpointAddress(stop, breakpoint, viaDelaySlot, CoreTraits(),
                                               *decoder_, Host());
}

bool CThreadMIPS::StopIsSoftwareStep(std::uint32_t flow) {
    return mips_stop::StopIsSoftwareStep(flow, CoreTraits(), Host());
}

bool CThreadMIPS::GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) {
    // The choice depends only on whether a Linux debug stub is in use; neither the core's traits
    // nor its state are consulted.
    return mips_stop::GetStepMethod(UsesLinuxDebugStub(), defaultMethod, userChoiceApplies);
}

bool CThreadMIPS::RegistersInTargetByteOrder() {
    return mips_stop::RegistersInTargetByteOrder(UsesLinuxDebugStub());
}

// ---- Boot modes and semihosting. ----

std::vector<CGenericThread::BootMode> CThreadMIPS::GetBootModes() {
    std::vector<BootMode> modes;
    for (const mips_stop::MipsBootModeEntry& entry : mips_stop::GetBootModes()) {
        // The entries are filled by position, and the prepared flag becomes the number 1 or 0.
        modes.push_back(BootMode{entry.text, entry.isaMode, entry.prepared ? 1u : 0u});
    }
    return modes;
}

bool CThreadMIPS::ApplyBootMode(std::uint32_t isaMode) {
    return mips_stop::ApplyBootMode(isaMode, Host());
}

std::vector<mips_stop::MipsSemihostingSymbol> CThreadMIPS::GetSemihostingBreakpointSymbols() {
    return mips_stop::GetSemihostingBreakpointSymbols();
}

bool CThreadMIPS::IsSemihostingBreakInstruction(const TargetAddress& address,
                                                const std::vector<std::uint8_t>& bytes) {
    const targets::mips::config& core = Configuration();
    // The ISA at the address, the release 6 flag and the byte order all take part, since each can
    // change how the same break is encoded. The bytes to be tested come from the caller.
    return mips_stop::IsSemihostingBreakInstruction(
        GetIsaModeAtAddress(address, false), bytes.data(), bytes.size(),
        core.has_r6_instruction_set(), core.is_big_endian());
}

std::vector<std::uint8_t> CThreadMIPS::FileServerPatch(const TargetAddress& address) {
    const targets::mips::config& core = Configuration();
    // Uses the same three facts as the test above, so a patch made for an address is later judged
    // by the settings it was made with.
    return mips_stop::SemihostingBreakBytes(GetIsaModeAtAddress(address, false),
                                            core.has_r6_instruction_set(), core.is_big_endian());
}

std::vector<CGenericThread::FileServerFunction> CThreadMIPS::FileServerFunctions() {
    std::vector<FileServerFunction> functions;
    for (const mips_stop::MipsSemihostingSymbol& symbol : GetSemihostingBreakpointSymbols()) {
        // Filled by position, so the order here has to follow the order of the fields in
        // FileServerFunction.
        functions.push_back(FileServerFunction{symbol.function, symbol.sourceFile, symbol.resolved,
                                               symbol.address, symbol.callNumber});
    }
    return functions;
}
