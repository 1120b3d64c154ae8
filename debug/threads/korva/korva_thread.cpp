/*
 * Implements the behaviour Korva threads share, mostly as defaults for virtual questions that a
 * core class overrides where its hardware differs. The constructor first makes sure a Korva
 * configuration is in place, since the register counts, the core name and the DSP tests all read
 * it. The answers about DSP and register counts then decide which categories are fetched and
 * flushed and which builders fill the register list. This class has no register context of its
 * own, so the block lookups report nothing until a core class supplies the context, the offsets
 * and the sizes together. The stepping and breakpoint answers at the end are small tests of status
 * bits or conservative defaults.
 */
#include "debug/threads/korva/korva_thread.h"

#include "debug/callstack/call_stack.h"
#include "debug/callstack/korva/korva_call_stack.h"
#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/korva_file_server.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/threads/models/model_support.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/target_thread_context.h"
#include "korvasim/korva_disasm.h"
#include "library/korva_config.h"

#include <boost/make_shared.hpp>

namespace {

using korva_registers::category::accumulators;
using korva_registers::category::control;
using korva_registers::category::dsp;
using korva_registers::category::floating;
using korva_registers::category::general;

// The thread count of the default configuration a thread gets when it has none of its own.
constexpr std::uint32_t kDefaultThreadCount = 4;

// The overlay-handling record of a Korva thread: the overlay mode can be set (status 2).
constexpr std::uint32_t kOverlayModeSettable = 2;

} // namespace

CThreadKorva::CThreadKorva(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                           CGenericTarget* target, CGenericThread* parent)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, parent, 1) {
    // This has to come before any call that reaches Config(), which casts without a check. The
    // dynamic cast gives null both for a missing configuration and for one of another family, so
    // one test covers both.
    if (dynamic_cast<const targets::korva::config*>(description_.cpuInfo.get()) == nullptr) {
        description_.cpuInfo =
            boost::make_shared<targets::korva::config>(0, 0, 0, 0, kDefaultThreadCount);
    }
    // The two counts come from non-virtual methods that read the configuration settled just above,
    // so they can be used while the core class's part of the object does not exist yet.
    InstallCallStack(std::make_unique<CCallStack_Korva>(*this, GetConfigDataRegisterCount(),
                                                        GetConfigAddressRegisterCount()));
    // The program's host calls are served with the host files the target's threads share.
    TargetThreadContext* shared = targetContext();
    // The first thread of a target creates the file system and later ones find it there, so they
    // work on the same host files. The shared context keeps ownership; the file server below gets
    // a plain pointer, or null when the thread has no shared context.
    if (shared != nullptr && !shared->fileServerFileSystem) {
        shared->fileServerFileSystem = std::make_shared<FileServerFileSystem>();
    }
    SetFileServer(std::make_unique<KorvaFileServer>(
        *this, shared != nullptr ? shared->fileServerFileSystem.get() : nullptr));
    // The thread gets a record of its own before it is changed. The record is then read, its words
    // cleared and two of them set, and the whole written back.
    MakeOwnOverlayHandling();
    OverlayHandling overlay = GetOverlayHandling();
    overlay.words = {};
    overlay.words[OverlayHandling::kStatusWord] = kOverlayModeSettable;
    overlay.words[2] = kOverlayModeSettable;
    SetOverlayHandling(overlay);
}

CThreadKorva::~CThreadKorva() {
    codec_.reset();
    // The call stack reads through the thread; it goes first.
    SetCallStack(nullptr);
    // The base was told to drop its pointer just before, so it does not keep the address of a
    // destroyed stack.
    ownedCallStack_.reset();
}

bool CThreadKorva::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadKorva::Disconnect() {
    CGenericThread::Disconnect();
}

// The base holds a plain pointer to the stack, so it is detached first; the assignment then
// destroys the previous stack, and only after that does the base see the new one.
void CThreadKorva::InstallCallStack(std::unique_ptr<CCallStack> stack) {
    SetCallStack(nullptr);
    ownedCallStack_ = std::move(stack);
    SetCallStack(ownedCallStack_.get());
}

// ---- The core configuration. ----

const targets::korva::config& CThreadKorva::Config() const {
    // The unchecked cast relies on the constructor's guarantee. Code that replaces cpuInfo later
    // must keep it non-null and of the Korva type.
    return static_cast<const targets::korva::config&>(*description_.cpuInfo);
}

std::uint32_t CThreadKorva::GetConfigDataRegisterCount() const {
    return Config().local_data_registers();
}

std::uint32_t CThreadKorva::GetConfigAddressRegisterCount() const {
    return Config().local_address_registers();
}

std::uint32_t CThreadKorva::GetHardwareThreadNumber() const {
    const std::uint16_t kind = id().kind;
    // Kinds 2 to 5 give threads 0 to 3, and the mask wraps kind 6 back to 0. Kinds 0 and 1 need
    // the separate case: without it, kind 1 would become -1 and be masked to 3.
    return kind >= 2 ? static_cast<std::uint32_t>(kind - 2) & 3 : 0;
}

bool CThreadKorva::HasFpu() {
    return false;
}

bool CThreadKorva::HasDsp(std::uint32_t variant) {
    return variant == 1 ? Config().has_dsp_full() : Config().has_dsp();
}

std::string CThreadKorva::GetCoreName(const std::string&) {
    return Config().name();
}

std::string CThreadKorva::GetProcessorName() const {
    std::string name = CGenericThread::GetProcessorName();
    const std::uint32_t coreId = Config().id_word();
    // The comparison is strict: 0x0100FFFF keeps the plain name and 0x01010000 is the first id
    // that can get a suffix. The default configuration, with core id 0, gets none.
    if (coreId > kDspNamedCoreIds && Config().has_dsp()) {
        name += Config().has_dsp_full() ? " DSP" : " LDSP";
    }
    return name;
}

// ---- Register pairs and sub-registers. ----

bool CThreadKorva::GetRegisterPartner(std::uint32_t number, std::uint8_t part, std::uint32_t index,
                                      RegisterSpecification& partner, bool& flag) {
    using namespace korva_registers;
    flag = false;
    std::uint32_t other = 0;
    // The pairing goes one way, from the unit 0 register to its unit 1 counterpart kDataSlots
    // higher. Asked for a unit 1 data register, the method falls through to the last branch.
    if (number >= kD0First && number < kD0First + kDataSlots) {
        other = number + kDataSlots;
    } else if (number >= kA0First && number < kA0First + kAddressSlots) {
        other = number + kAddressSlots;
    } else if (number >= kAccumulatorHalf0First &&
               number < kAccumulatorHalf1First + kAccumulatorHalfSlots && number % 2 == 0) {
        // The range runs from the first half of unit 0 to the last of unit 1, so it depends on the
        // two groups being numbered without a gap. An odd number is the second of a pair and gets
        // no partner.
        other = number + 1;
    } else {
        // Without a partner the caller gets back the register it asked about, part and index
        // included, so partner is filled on failure too.
        partner = RegisterSpecification{number, part, index};
        return false;
    }
    partner = thread_models::Register(other);
    return true;
}

bool CThreadKorva::ExtractSubRegister(const RegisterSpecification& reg,
                                      std::vector<SubRegisterPiece>& pieces) {
    using namespace korva_registers;
    // Only the first four accumulators of each unit have halves of their own.
    constexpr std::uint32_t kSplitAccumulators = 4;
    std::uint32_t firstHalf = 0;
    if (reg.number >= kAccumulator0First && reg.number < kAccumulator0First + kSplitAccumulators) {
        firstHalf = kAccumulatorHalf0First + 2 * (reg.number - kAccumulator0First);
    } else if (reg.number >= kAccumulator1First &&
               reg.number < kAccumulator1First + kSplitAccumulators) {
        // Each accumulator takes two consecutive half numbers. The third one of unit 1 (index 2)
        // therefore starts at kAccumulatorHalf1First + 4, and its pieces are that half at byte
        // offset 0 and the next at offset 4.
        firstHalf = kAccumulatorHalf1First + 2 * (reg.number - kAccumulator1First);
    } else {
        return false;
    }
    for (std::uint32_t half = 0; half < 2; ++half) {
        SubRegisterPiece piece;
        piece.number = firstHalf + half;
        piece.part = 0;
        piece.instance = kNoRegister;
        piece.offset = 4 * half;
        piece.count = 4;
        pieces.push_back(piece);
    }
    // Pieces are appended and the total is tested, so the caller must pass an empty list for a
    // split to report true. A register that does not split leaves the list as it was.
    return pieces.size() == 2;
}

// ---- Register categories. ----

std::vector<std::uint32_t> CThreadKorva::CoreCategories() {
    std::vector<std::uint32_t> categories{general, control};
    // The full DSP brings both categories, a smaller one the accumulators without the DSP
    // category. BuildRegisterList makes the same choice; keep the two in step so that listed
    // registers belong to categories that are loaded.
    if (HasDsp(1)) {
        categories.push_back(accumulators);
        categories.push_back(dsp);
    } else if (HasDspRegisters()) {
        categories.push_back(accumulators);
    }
    if (HasFpu()) {
        categories.push_back(floating);
    }
    return categories;
}

bool CThreadKorva::FetchContext(std::uint32_t contextClass) {
    if (contextClass != korva_registers::category::all) {
        return CGenericThread::FetchContext(contextClass);
    }
    for (std::uint32_t category : CoreCategories()) {
        // A failure stops the loop but undoes nothing: categories fetched before it stay fetched.
        if (!CGenericThread::FetchContext(category)) {
            return false;
        }
    }
    return true;
}

bool CThreadKorva::FlushContext(std::uint32_t contextClass, bool forced) {
    if (contextClass != korva_registers::category::all) {
        return CGenericThread::FlushContext(contextClass, forced);
    }
    for (std::uint32_t category : CoreCategories()) {
        // As with fetching, categories flushed before a failing one have already gone through, so
        // false can mean a partial flush.
        if (!CGenericThread::FlushContext(category, forced)) {
            return false;
        }
    }
    return true;
}

std::uint32_t CThreadKorva::GetRegisterBlockOffset(std::uint32_t) {
    return kNoBlock;
}

std::uint32_t CThreadKorva::GetRegisterBlockSize(std::uint32_t) {
    return 0;
}

std::uint8_t* CThreadKorva::RegisterContext() {
    return nullptr;
}

void* CThreadKorva::GetContext(std::uint32_t contextClass) {
    std::uint8_t* context = RegisterContext();
    const std::uint32_t offset = GetRegisterBlockOffset(contextClass);
    // A context, an offset and a non-zero size are all required. A core class that overrides just
    // one or two of the three still gets null here.
    if (context == nullptr || offset == kNoBlock || GetRegisterBlockSize(contextClass) == 0) {
        return nullptr;
    }
    return context + offset;
}

std::uint16_t CThreadKorva::GetContextSize(std::uint32_t contextClass) {
    // Asking GetContext first keeps the two answers consistent: where the pointer is null the size
    // is 0. The result has 16 bits, so a block has to stay below 65536 bytes.
    return static_cast<std::uint16_t>(
        GetContext(contextClass) == nullptr ? 0 : GetRegisterBlockSize(contextClass));
}

// ---- The register list. ----

void CThreadKorva::AddRegister(std::uint32_t number, const std::string& name, std::uint32_t offset,
                               std::uint32_t size, std::uint32_t accessKind,
                               std::uint32_t category) {
    ThreadRegisterEntry entry;
    entry.number = number;
    entry.name = name;
    const std::uint32_t blockOffset = GetRegisterBlockOffset(category);
    // Callers give offsets in the whole context, while the entry stores them within the category's
    // block. Offset 0x120 in a block starting at 0x100 is stored as 0x20; a category without a
    // block keeps the offset as given. The subtraction is unsigned, so the offset must not lie
    // before its block.
    entry.contextOffset = blockOffset == kNoBlock ? offset : offset - blockOffset;
    entry.size = size;
    entry.valueKind = accessKind;
    entry.contextClass = category;
    registerList().Add(entry);
}

// The builders are pure virtual in this class, so this can run only once the core class is
// constructed. Clearing first lets it be repeated without duplicate entries, and the notification
// comes last so that listeners find the finished list.
void CThreadKorva::BuildRegisterList() {
    registerList().Clear();
    AddCoreRegisters();
    AddControlRegisters();
    if (HasDsp(1)) {
        AddAccumulatorRegisters();
        AddDspPointerRegisters();
    } else if (HasDspRegisters()) {
        AddAccumulatorRegisters();
    }
    AddExtraRegisters();
    // The target's listeners pass the change on as an event of the thread.
    NotifyBreakpointManager(kRegistersChangedEvent, BreakpointNotice());
}

// Runs after the other builders and before the change notification, so registers an override adds
// are covered by the same event.
void CThreadKorva::AddExtraRegisters() {}

// ---- Register counts and flags. ----

bool CThreadKorva::HasDspRegisters() {
    // With the defaults here the range is 0 to 8 or 0 to 16, so the DSP test decides. A core class
    // can switch the registers off by answering with an empty range.
    if (GetFirstAccumulatorHalf() >= GetAccumulatorHalfCount()) {
        return false;
    }
    return HasDsp(2);
}

std::uint32_t CThreadKorva::GetDataRegisterSlots() {
    return korva_registers::kDataSlots;
}

std::uint32_t CThreadKorva::GetAddressRegisterSlots() {
    return korva_registers::kAddressSlots;
}

std::uint32_t CThreadKorva::GetPCRegisterCount() {
    return 2;
}

std::uint32_t CThreadKorva::GetControlRegisterCount() {
    return korva_registers::kControlSlots;
}

std::uint32_t CThreadKorva::GetTriggerRegisterCount() {
    return 6;
}

std::uint32_t CThreadKorva::GetFirstAccumulatorHalf() {
    return 0;
}

std::uint32_t CThreadKorva::GetFirstAccumulator() {
    return 0;
}

// Twice GetAccumulatorCount, 16 halves for 8 accumulators or 8 for 4; an override of one needs the
// matching override of the other.
std::uint32_t CThreadKorva::GetAccumulatorHalfCount() {
    return IsReducedDsp() ? 8 : 16;
}

std::uint32_t CThreadKorva::GetAccumulatorCount() {
    return IsReducedDsp() ? 4 : 8;
}

std::uint32_t CThreadKorva::GetPointerIncrementRegisterCount() {
    return IsReducedDsp() ? 0 : 8;
}

std::uint32_t CThreadKorva::GetPointerRegisterCount() {
    return IsReducedDsp() ? 0 : 16;
}

std::uint32_t CThreadKorva::GetTemplateRegisterCount() {
    return korva_registers::kTemplateSlots;
}

std::uint32_t CThreadKorva::GetDspRamAddressRegisterCount() {
    return 0;
}

std::uint32_t CThreadKorva::GetDspRamIncrementRegisterCount() {
    return 0;
}

std::uint32_t CThreadKorva::GetFloatRegisterCount() {
    return 0;
}

std::uint32_t CThreadKorva::GetFloatPairRegisterCount() {
    return 0;
}

std::uint32_t CThreadKorva::GetOptionalRegisterCount() {
    return 0;
}

std::uint32_t CThreadKorva::GetBaseDataRegisterCount() {
    return 8;
}

std::uint32_t CThreadKorva::GetMaxDataRegisterCount() {
    return 16;
}

std::uint32_t CThreadKorva::GetBaseAddressRegisterCount() {
    return 4;
}

std::uint32_t CThreadKorva::GetMaxAddressRegisterCount() {
    return 8;
}

bool CThreadKorva::HasConfigurableExtension() {
    return false;
}

bool CThreadKorva::HasExtendedUnits() {
    return true;
}

bool CThreadKorva::HasExtendedRegisterSet() {
    // Either kind exceeding its base is enough. With the base counts of 4 address and 8 data
    // registers the answer is false; 4 and 16 make it true.
    if (GetConfigAddressRegisterCount() > GetBaseAddressRegisterCount()) {
        return true;
    }
    return GetConfigDataRegisterCount() > GetBaseDataRegisterCount();
}

bool CThreadKorva::HasCompleteDspState() {
    return true;
}

bool CThreadKorva::HasVariantExtension() {
    return false;
}

// Nothing is prepared at this level, and true reports that as success.
bool CThreadKorva::PrepareCallFrame(const TargetAddress&, const TargetAddress&) {
    return true;
}

// ---- Special registers. ----

RegisterSpecification CThreadKorva::GetPCRegister() {
    return thread_models::Register(korva_registers::kPC);
}

RegisterSpecification CThreadKorva::GetSPRegister() {
    return thread_models::Register(korva_registers::kStackPointer);
}

RegisterSpecification CThreadKorva::GetFramePointerRegister() {
    return thread_models::Register(korva_registers::kFramePointer);
}

// ---- Instruction geometry and the Vantle view. ----

void CThreadKorva::SetIsaModeForAddress(IsaRequest& request, const TargetAddress&) {
    request.isa = kKorva2Isa;
    request.option = kKorvaIsaExtensions;
}

std::uint8_t CThreadKorva::GetMinInstrSize() {
    return 4;
}

std::uint8_t CThreadKorva::GetMaxInstrSize() {
    // The largest size anywhere on the core; GetMinMaxInstrSizesAtAddress narrows it to 4 for
    // addresses outside Vantle code.
    return HasVantle() ? 8 : 4;
}

bool CThreadKorva::GetMinMaxInstrSizesAtAddress(const TargetAddress& address, std::uint8_t& minimum,
                                                std::uint8_t& maximum) {
    minimum = 4;
    maximum = HasVantle() && IsVantleCodeAddress(address) ? 8 : 4;
    return true;
}

std::vector<std::uint8_t> CThreadKorva::GetInstrSizes() {
    if (HasVantle()) {
        return {8, 4};
    }
    return {4};
}

bool CThreadKorva::UsesExtendedContextLayout() {
    return false;
}

// A core with Vantle has to override this together with IsVantleCodeAddress, because the size at
// an address becomes 8 only when both hold.
bool CThreadKorva::HasVantle() {
    return false;
}

bool CThreadKorva::IsVantleCodeAddress(const TargetAddress&) {
    return false;
}

std::uint32_t CThreadKorva::GetVantleRegionGranularity() {
    return 0x2000;
}

std::uint32_t CThreadKorva::GetRawDisassemblyLeadCount() {
    return korvadisasm::KorvaWindowWordsBefore();
}

std::uint32_t CThreadKorva::GetRawDisassemblyTrailCount() {
    return korvadisasm::KorvaWindowWordsAfter();
}

// ---- Stepping and stop flags. ----

bool CThreadKorva::ComparesStepAddresses() {
    return false;
}

bool CThreadKorva::StepPrefersHardwareStep() {
    return false;
}

// This and the next two tests read separate bits of one flag word, 13, 15 and 14, the last one
// inverted. For 0xA000 all three are true; for 0x4000 all three are false.
bool CThreadKorva::HasStopFlag13(std::uint32_t stopFlags) {
    return (stopFlags & 0x2000) != 0;
}

bool CThreadKorva::StopIsSoftwareStep(std::uint32_t stopFlags) {
    return (stopFlags & 0x8000) != 0;
}

bool CThreadKorva::LacksStopFlag14(std::uint32_t stopFlags) {
    return (stopFlags & 0x4000) == 0;
}

bool CThreadKorva::CanStepByHardware() {
    return (ErrorCode().second & 0x400) == 0;
}

bool CThreadKorva::GetSingleStepSupport(bool& hardware, bool& software) {
    hardware = CanStepByHardware();
    software = true;
    // The result repeats the hardware answer alone. False does not mean the thread cannot step,
    // since software is set to true in either case.
    return hardware;
}

// Refuses every kind until a core class answers for its own hardware. Used as the test in
// CheckBreakpointSupported, this gives requests with the second flag and a type other than 1 the
// reason kUnsupportedReason.
bool CThreadKorva::IsBreakpointKindSupported(std::uint32_t, std::uint32_t) {
    return false;
}
