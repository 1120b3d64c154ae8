#include "debug/threads/korva/korva_qlv1_thread.h"

#include "debug/threads/korva/korva_thread_support.h"

#include "debug/breakpoints/breakpoint_gdb_server.h"
#include "debug/breakpoints/korva_ubc.h"
#include "debug/threads/models/model_support.h"
#include "library/korva_config.h"

#include <cstdio>
#include <cstring>

namespace {

using korva_registers::kA0First;
using korva_registers::kA1First;
using korva_registers::kAccumulator0First;
using korva_registers::kAccumulator1First;
using korva_registers::kAccumulatorHalf0First;
using korva_registers::kAccumulatorHalf1First;
using korva_registers::kContextLayoutControl;
using korva_registers::kControlSlots;
using korva_registers::kD0First;
using korva_registers::kD1First;
using korva_registers::kPC;
using korva_registers::kPointerFirst;
using korva_registers::kPointerIncrementFirst;
using korva_registers::kStatus;
using korva_registers::kStatusAlias;
using korva_registers::kTemplateFirst;
using korva_registers::kTriggerFirst;
using korva_registers::kTriggerSlots;
using korva_registers::category::accumulators;
using korva_registers::category::control;
using korva_registers::category::dsp;
using korva_registers::category::general;

// Where the categories lie in the 832-byte context.
constexpr std::uint32_t kGeneralOffset = 0;
constexpr std::uint32_t kGeneralSize = 392;
constexpr std::uint32_t kControlOffset = 392;
constexpr std::uint32_t kControlSize = 152;
constexpr std::uint32_t kAccumulatorOffset = 544;
constexpr std::uint32_t kAccumulatorSize = 128;
constexpr std::uint32_t kDspOffset = 672;
constexpr std::uint32_t kDspSize = 160;

// Byte offsets of the registers in the context.
constexpr std::uint32_t kD1Offset = 128;
constexpr std::uint32_t kA0Offset = 256;
constexpr std::uint32_t kA1Offset = 320;
constexpr std::uint32_t kPCOffset = 384;
constexpr std::uint32_t kTriggerOffset = 520;
constexpr std::uint32_t kPointerIncrementOffset = 672;
constexpr std::uint32_t kPointerOffset = 704;
constexpr std::uint32_t kTemplateOffset = 768;
// The second unit's accumulators follow the first's.
constexpr std::uint32_t kAccumulatorUnitSize = 64;

using korva_support::InRange;
using korva_support::IsBreakWordRequest;
using korva_support::kPlain;
using korva_support::kStatusView;
using korva_support::Value32;

// Breakpoint request fields: types, location kinds (mechanisms) and placements.
constexpr std::uint32_t kCodeBreakpoint = 1;
constexpr std::uint32_t kWatchAccess = 2;
constexpr std::uint32_t kWatchData = 3;
constexpr std::uint32_t kAnyLocation = 0;
constexpr std::uint32_t kSoftwareLocation = 1;
constexpr std::uint32_t kHardwareLocation = 2;
constexpr std::uint32_t kAnyPlacement = 0;
constexpr std::uint32_t kTriggerPlacement = 3;
constexpr std::uint32_t kGdbServerPlacement = 4;
constexpr std::uint32_t kBreakWordPlacement = 1;

const char* const kD0Names[] = {"D0Re0", "D0Ar6", "D0Ar4", "D0Ar2", "D0FrT"};
const char* const kD1Names[] = {"D1Re0", "D1Ar5", "D1Ar3", "D1Ar1", "D1RtP"};
const char* const kA0Names[] = {"A0StP", "A0FrP"};
const char* const kA1Names[] = {"A1GbP", "A1LbP"};

const char* const kControlNames[kControlSlots] = {
    "TXENABLE",  "TXMODE",    "TXSTATUS",  "TXRPT",     "TXTIMER",   "TXL1START", "TXL1END",
    "TXL1COUNT", "TXL2START", "TXL2END",   "TXL2COUNT", "TXBPOBITS", "TXMRSIZE",  "TXTIMERI",
    "TXDRCTRL",  "TXDRSIZE",  "TXCATCH0",  "TXCATCH1",  "TXCATCH2",  "TXCATCH3",  "TXDEFR",
    "CT.21",     "TXCLKCTRL", "CT.23",     "TXAMAREG0", "TXAMAREG1", "TXAMAREG2", "TXAMAREG3",
    "TXDIVTIME", "TXPRIVEXT", "TXTACTCYC", "TXIDLECYC"};
const char* const kTriggerNames[kTriggerSlots] = {"TXSTAT", "TXMASK",  "TXSTATI", "TXMASKI",
                                                  "TXPOLL", "TXPOLLI", "TXGPIOI", "TXGPIOO"};

template <std::size_t N>
std::string SlotName(const char* const (&table)[N], std::uint32_t slot, const char* unit) {
    if (slot < N) {
        return table[slot];
    }
    return std::string(unit) + "." + std::to_string(slot);
}

std::string Formatted(const char* format, int a, int b) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string FormattedHalf(char half, int unit, int index) {
    char text[32];
    std::snprintf(text, sizeof text, "%cAC%d.%d", half, unit, index);
    return text;
}

// "PI%d.%d" and "PR%d.%d": the registers split evenly between the two units.
std::string UnitIndexed(const char* format, std::uint32_t i, std::uint32_t count) {
    const std::uint32_t perUnit = count / 2;
    const std::uint32_t unit = perUnit == 0 ? 0 : i / perUnit;
    return Formatted(format, static_cast<int>(unit), static_cast<int>(i - unit * perUnit));
}

// The numbers no QLV1 or Oskelt core has: CT.14 to CT.23, and 38 and 39.
bool AbsentOnEveryCore(std::uint32_t number) {
    return InRange(number, 14, 23) || number == 38 || number == 39;
}

// What an Oskelt core lacks without its full DSP: the second hardware loop registers and the
// upper half of the first eight data and four address registers of each unit.
bool AbsentWithoutFullDsp(std::uint32_t number) {
    return InRange(number, 5, 10) || InRange(number, 52, 55) || InRange(number, 68, 71) ||
           InRange(number, 88, 95) || InRange(number, 120, 127);
}

std::uint32_t Bits(std::uint32_t value, std::uint32_t first, std::uint32_t mask) {
    return (value >> first) & mask;
}

// Clears the channels of the hardware thread in a block of address and control word pairs.
template <std::size_t Words>
bool ClearChannels(CGenericThread& thread, std::uint32_t hardwareThread,
                   const std::uint32_t (&channels)[Words]) {
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        return false;
    }
    constexpr std::uint32_t kMaxWords = 20;
    std::uint32_t block[kMaxWords] = {};
    const std::uint32_t words = Words == 2 ? 4 : kMaxWords;
    if (!thread.ReadRegisterBlock(CThreadQLV1::kUbcBlock, block, words * 4)) {
        return false;
    }
    for (std::uint32_t first : channels) {
        if ((block[first + 1] & 3) == hardwareThread) {
            block[first] = 0;
            block[first + 1] = 0;
        }
    }
    return thread.WriteRegisterBlock(CThreadQLV1::kUbcBlock, block, words * 4);
}

} // namespace

std::string korva_support::UnknownExceptionText(std::uint32_t detail) {
    char text[48];
    std::snprintf(text, sizeof text, "Unknown exception type 0x%04x", detail);
    return text;
}

bool korva_support::IsBreakWordRequest(std::uint32_t type, std::uint32_t mechanism,
                                       std::uint32_t placement) {
    return type == kCodeBreakpoint && mechanism == kSoftwareLocation &&
           placement == kBreakWordPlacement;
}

bool korva_support::ClearBreakState(CThreadKorva& thread, std::uint32_t& status) {
    integer_variant value;
    if (!thread.ReadRegisterValue(thread_models::Register(kStatus), value)) {
        return false;
    }
    status = Value32(value);
    if ((status & kBreakStateBits) != 0) {
        thread.WriteRegistersByIndex(thread_models::Register(kStatus),
                                     integer_variant(status & ~kBreakStateBits));
    }
    return true;
}

// ---- CThreadQLV1. ----

CThreadQLV1::CThreadQLV1(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                         CGenericTarget* target, CGenericThread* parent)
    : CThreadKorva(id, comms, processor, target, parent) {
    if (GetProcessorType() == kProcessorType) {
        SetDefaultCoreId(kDefaultCoreId);
        BuildRegisterList();
    }
}

CThreadQLV1::~CThreadQLV1() = default;

void CThreadQLV1::SetDefaultCoreId(std::uint32_t coreId) {
    auto& config = static_cast<targets::korva::config&>(*description_.cpuInfo);
    if (config.id_word() == 0) {
        config.set_id_word(coreId);
    }
}

// ---- Breakpoints. ----

bool CThreadQLV1::GetUseSoftBreaks(bool& changeable) {
    changeable = false;
    return true;
}

void CThreadQLV1::SetUseSoftBreaks(bool) {
    CGenericThread::SetUseSoftBreaks(true);
}

bool CThreadQLV1::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                   const CBreakpointRequest& request) {
    breakpoint = CreateOwnBreakpoint(request);
    return breakpoint != nullptr;
}

std::unique_ptr<CBreakpoint> CThreadQLV1::CreateOwnBreakpoint(const CBreakpointRequest& request) {
    if (request.mechanism == static_cast<std::int32_t>(kHardwareLocation) &&
        request.creation_kind == static_cast<std::int32_t>(kTriggerPlacement)) {
        return std::make_unique<CBreakpointUbcQlv1>(*this, request);
    }
    return nullptr;
}

bool CThreadQLV1::SupportsBreakpointKind(std::uint32_t type, std::uint32_t mechanism,
                                         std::uint32_t placement) {
    if (IsBreakWordRequest(type, mechanism, placement)) {
        return true;
    }
    if (type == kCodeBreakpoint) {
        return mechanism == kAnyLocation && placement == kAnyPlacement;
    }
    if (type == kWatchAccess) {
        return (mechanism == kAnyLocation || mechanism == kHardwareLocation) &&
               (placement == kAnyPlacement || placement == kTriggerPlacement);
    }
    return false;
}

bool CThreadQLV1::GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width,
                                           std::uint64_t& maximum, std::uint64_t& mask,
                                           bool& supported) {
    width = 15;
    maximum = kind == 1 ? 0x7FFC : 0x7FF8;
    mask = kind == 1 ? 0xFFF8 : 0xFFF0;
    supported = true;
    return true;
}

void CThreadQLV1::ClearHardwareTriggers() {
    ClearOwnHardwareBreakpoints();
}

bool CThreadQLV1::ClearOwnHardwareBreakpoints() {
    static const std::uint32_t kChannels[] = {0, 2};
    return ClearChannels(*this, GetHardwareThreadNumber(), kChannels);
}

// ---- Stops. ----

std::uint32_t CThreadQLV1::DecodeRunStatus() {
    const StatusWords words = ErrorCode();
    const std::uint32_t reason = DecodeCommonRunStatus(words);
    if (reason != korva_stop::kFailure || words.first > 15) {
        return reason;
    }
    return RefineStopReason(words.first, words.second);
}

std::uint32_t CThreadQLV1::RefineStopReason(std::uint32_t kind, std::uint32_t detail) {
    switch (kind) {
    case 0:
        return detail == 32 ? korva_stop::kException : korva_stop::kFailure;
    case 1:
        if ((detail & 0x100) != 0) {
            return korva_stop::kRunning;
        }
        if ((detail & 0x80) != 0) {
            return korva_stop::kSignal;
        }
        if ((detail & 0xC) != 0) {
            return korva_stop::kFailure;
        }
        return korva_stop::kException;
    case 2:
        return (detail & 0x3C) == 0x1C && ubc_qlv1_hit(*this, 0) ? korva_stop::kHardwareBreak
                                                                 : korva_stop::kFailure;
    case 14:
        return korva_stop::kPaused;
    case 15:
        return korva_stop::kKind15;
    default:
        return korva_stop::kFailure;
    }
}

void CThreadQLV1::DescribeErrorCode(StatusWords code, std::string& text, std::string& detail) {
    const std::uint32_t kind = code.first;
    const std::uint32_t value = code.second;
    text.clear();
    switch (kind) {
    case 0:
    case 1: {
        text = "GENERAL";
        switch (value) {
        case 0:
            detail = "STOPPED";
            return;
        case 1:
            detail = "RUNNING...";
            return;
        case 4:
            detail = "Undefined Instruction";
            return;
        case 6:
            detail = "Prefetch Aborted (Instruction fetch memory aborted)";
            return;
        case 10:
            detail = "Data Abort (Data Access memory abort)";
            return;
        case 11:
            detail = "NMI";
            return;
        case 32:
            detail = "Soft Break";
            return;
        case 252:
            detail = "TRACED";
            return;
        case 253:
            detail = "BREAKPOINT";
            return;
        case 254:
            detail = "SOFT-RESET";
            return;
        case 255:
            detail = "HARD-RESET";
            return;
        default:
            break;
        }
        detail = korva_support::UnknownExceptionText(value);
        if (kind == 1) {
            DescribeExceptionStop(value, detail, text);
        }
        return;
    }
    case 2:
        text = "Memory Fault";
        DescribeMemoryFault(value, detail, text);
        return;
    case 12:
        text = "Linux Signal";
        detail = GetSignalText(value);
        return;
    case 13:
        text = "Thread Failure";
        detail = "Failed whilst stopping";
        return;
    case 14:
        detail = "PAUSED";
        return;
    default:
        return;
    }
}

void CThreadQLV1::DescribeExceptionStop(std::uint32_t detail, std::string& cause,
                                        std::string& kindText) {
    std::string text;
    switch (Bits(detail, 2, 3)) {
    case 0:
        cause = "SWITCH instruction";
        break;
    case 1:
        if (Bits(detail, 4, 3) == 3) {
            cause = "HARD-BREAK";
        } else {
            text = "Unknown instruction";
            DescribeMemoryFault(detail, cause, text);
        }
        break;
    case 2:
        cause = "Privilege Violation";
        break;
    default:
        text = "Memory Fault";
        DescribeMemoryFault(detail, cause, text);
        break;
    }
    if (!text.empty()) {
        kindText = text;
    }
}

void CThreadQLV1::DescribeMemoryFault(std::uint32_t detail, std::string& cause, std::string& text) {
    switch (Bits(detail, 4, 3)) {
    case 1:
        cause = "Memory Fault::General Violation";
        break;
    case 2:
        cause = "Memory Fault::Page Fault";
        break;
    case 3:
        cause = "Memory Fault::Protection Violation";
        break;
    default:
        cause = text;
        text.clear();
        break;
    }
}

std::uint32_t CThreadQLV1::QueryReservedValue() {
    return 0;
}

void CThreadQLV1::OnHaltStatus(std::uint32_t runStatus) {
    if (runStatus != korva_stop::kHardwareBreak) {
        return;
    }
    std::uint32_t status = 0;
    korva_support::ClearBreakState(*this, status);
    FlushAllContexts();
}

std::uint32_t CThreadQLV1::GetBreakpointSupportFlags(std::uint32_t) const {
    return 2;
}

bool CThreadQLV1::GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) {
    defaultMethod = false;
    userChoiceApplies = true;
    return true;
}

std::uint32_t CThreadQLV1::GetModeList(std::uint32_t, std::vector<std::uint32_t>& modes) {
    modes.push_back(3);
    return 0;
}

bool CThreadQLV1::ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                            std::uint32_t size) {
    // The stub answers a block of its own; the general registers lie 128 bytes into it.
    constexpr std::uint32_t kStubBlock = 1024;
    constexpr std::uint32_t kStubGeneralOffset = 128;
    std::vector<std::uint8_t> scratch(kStubBlock);
    if (!comms()->ReadRegisterBuffer(id(), contextClass, scratch.data(), kStubBlock)) {
        return false;
    }
    if (contextClass == general) {
        std::memcpy(buffer, scratch.data() + kStubGeneralOffset,
                    std::min<std::uint32_t>(size, kGeneralSize));
        return true;
    }
    return contextClass != control;
}

// ---- Registers. ----

bool CThreadQLV1::IsRegisterPresent(std::uint32_t number) {
    return !AbsentOnEveryCore(number);
}

bool CThreadQLV1::IsReducedDsp() {
    return false;
}

void CThreadQLV1::AddCoreRegisterEntries() {
    for (std::uint32_t i = 0; i < GetDataRegisterSlots(); ++i) {
        if (IsRegisterPresent(kD0First + i)) {
            AddRegister(kD0First + i, SlotName(kD0Names, i, "D0"), 4 * i, 4, kPlain, general);
        }
    }
    for (std::uint32_t i = 0; i < GetDataRegisterSlots(); ++i) {
        if (IsRegisterPresent(kD1First + i)) {
            AddRegister(kD1First + i, SlotName(kD1Names, i, "D1"), kD1Offset + 4 * i, 4, kPlain,
                        general);
        }
    }
    for (std::uint32_t i = 0; i < GetAddressRegisterSlots(); ++i) {
        if (IsRegisterPresent(kA0First + i)) {
            AddRegister(kA0First + i, SlotName(kA0Names, i, "A0"), kA0Offset + 4 * i, 4, kPlain,
                        general);
        }
    }
    for (std::uint32_t i = 0; i < GetAddressRegisterSlots(); ++i) {
        if (IsRegisterPresent(kA1First + i)) {
            AddRegister(kA1First + i, SlotName(kA1Names, i, "A1"), kA1Offset + 4 * i, 4, kPlain,
                        general);
        }
    }
    const char* const pcNames[] = {"PC", "PCX"};
    for (std::uint32_t i = 0; i < GetPCRegisterCount() && i < 2; ++i) {
        AddRegister(kPC + i, pcNames[i], kPCOffset + 4 * i, 4, kPlain, general);
    }
    AddRegister(kStatusAlias, "", kControlOffset + 4 * kStatus, 4, kStatusView, control);
}

void CThreadQLV1::AddControlRegisterEntries() {
    for (std::uint32_t i = 0; i < GetControlRegisterCount() && i < kControlSlots; ++i) {
        if (IsRegisterPresent(i)) {
            AddRegister(i, kControlNames[i], kControlOffset + 4 * i, 4, kPlain, control);
        }
    }
    for (std::uint32_t i = 0; i < GetTriggerRegisterCount() && i < kTriggerSlots; ++i) {
        AddRegister(kTriggerFirst + i, kTriggerNames[i], kTriggerOffset + 4 * i, 4, kPlain,
                    control);
    }
}

void CThreadQLV1::AddAccumulatorEntries(std::uint32_t base) {
    const std::uint32_t halves[] = {kAccumulatorHalf0First, kAccumulatorHalf1First};
    const std::uint32_t wholes[] = {kAccumulator0First, kAccumulator1First};
    for (std::uint32_t unit = 0; unit < 2; ++unit) {
        const std::uint32_t at = base + unit * kAccumulatorUnitSize;
        for (std::uint32_t i = GetFirstAccumulatorHalf(); i < GetAccumulatorHalfCount(); ++i) {
            AddRegister(halves[unit] + i,
                        FormattedHalf(i % 2 == 0 ? 'L' : 'M', static_cast<int>(unit),
                                      static_cast<int>(i / 2)),
                        at + 4 * i, 4, kPlain, accumulators);
        }
        for (std::uint32_t j = GetFirstAccumulator(); j < GetAccumulatorCount(); ++j) {
            AddRegister(wholes[unit] + j,
                        Formatted("AC%d.%d", static_cast<int>(unit), static_cast<int>(j)),
                        at + 8 * j, 8, kPlain, accumulators);
        }
    }
}

void CThreadQLV1::AddCoreRegisters() {
    AddCoreRegisterEntries();
}

void CThreadQLV1::AddControlRegisters() {
    AddControlRegisterEntries();
}

void CThreadQLV1::AddAccumulatorRegisters() {
    AddAccumulatorEntries(kAccumulatorOffset);
}

void CThreadQLV1::AddDspPointerRegisters() {
    const std::uint32_t increments = GetPointerIncrementRegisterCount();
    for (std::uint32_t i = 0; i < increments; ++i) {
        AddRegister(kPointerIncrementFirst + i, UnitIndexed("PI%d.%d", i, increments),
                    kPointerIncrementOffset + 4 * i, 4, kPlain, dsp);
    }
    const std::uint32_t pointers = GetPointerRegisterCount();
    for (std::uint32_t i = 0; i < pointers; ++i) {
        AddRegister(kPointerFirst + i, UnitIndexed("PR%d.%d", i, pointers), kPointerOffset + 4 * i,
                    4, kPlain, dsp);
    }
    for (std::uint32_t i = 0; i < GetTemplateRegisterCount(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "T%X", static_cast<unsigned>(i));
        AddRegister(kTemplateFirst + i, name, kTemplateOffset + 4 * i, 4, kPlain, dsp);
    }
}

std::uint32_t CThreadQLV1::GetRegisterBlockOffset(std::uint32_t category) {
    switch (category) {
    case korva_registers::category::all:
    case general:
        return kGeneralOffset;
    case control:
        return kControlOffset;
    case accumulators:
        return kAccumulatorOffset;
    case dsp:
        return kDspOffset;
    default:
        return kNoBlock;
    }
}

std::uint32_t CThreadQLV1::GetRegisterBlockSize(std::uint32_t category) {
    switch (category) {
    case korva_registers::category::all:
        return kContextSize;
    case general:
        return kGeneralSize;
    case control:
        return kControlSize;
    case accumulators:
        return kAccumulatorSize;
    case dsp:
        return kDspSize;
    default:
        return 0;
    }
}

std::uint8_t* CThreadQLV1::RegisterContext() {
    return context_.data();
}

// ---- CThreadOskelt. ----

CThreadOskelt::CThreadOskelt(const STPID& id, const CommsPtr& comms,
                             const ProcessorEntry& processor, CGenericTarget* target,
                             CGenericThread* parent)
    : CThreadQLV1(id, comms, processor, target, parent) {
    if (GetProcessorType() == kProcessorType) {
        SetDefaultCoreId(this->id().kind > 3 ? kDefaultUpperCoreId : kDefaultCoreId);
        BuildRegisterList();
    }
}

CThreadOskelt::~CThreadOskelt() = default;

bool CThreadOskelt::GetUseSoftBreaks(bool& changeable) {
    return CGenericThread::GetUseSoftBreaks(changeable);
}

void CThreadOskelt::SetUseSoftBreaks(bool use) {
    CGenericThread::SetUseSoftBreaks(use);
}

bool CThreadOskelt::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                     const CBreakpointRequest& request) {
    if (request.creation_kind == static_cast<std::int32_t>(kGdbServerPlacement)) {
        breakpoint = std::make_shared<CBreakpointGdbServer>(*this, request);
        return true;
    }
    breakpoint = CreateOwnBreakpoint(request);
    return breakpoint != nullptr;
}

std::unique_ptr<CBreakpoint> CThreadOskelt::CreateOwnBreakpoint(const CBreakpointRequest& request) {
    if (request.mechanism == static_cast<std::int32_t>(kHardwareLocation) &&
        request.creation_kind == static_cast<std::int32_t>(kTriggerPlacement)) {
        return std::make_unique<CBreakpointUbcOskelt>(*this, request, GetCodeTriggerCount(),
                                                      GetDataTriggerCount());
    }
    return nullptr;
}

bool CThreadOskelt::SupportsBreakpointKind(std::uint32_t type, std::uint32_t mechanism,
                                           std::uint32_t placement) {
    if (IsBreakWordRequest(type, mechanism, placement)) {
        return true;
    }
    if (HasOSInfo()) {
        return type == kCodeBreakpoint &&
               (mechanism == kAnyLocation || mechanism == kSoftwareLocation);
    }
    const bool code = GetCodeTriggerCount() != 0;
    if (type == kCodeBreakpoint) {
        return (mechanism == kAnyLocation || (mechanism == kHardwareLocation && code)) &&
               (placement == kAnyPlacement || (placement == kTriggerPlacement && code));
    }
    if (type == kWatchAccess || type == kWatchData) {
        return GetDataTriggerCount() != 0 &&
               (mechanism == kAnyLocation || mechanism == kHardwareLocation) &&
               (placement == kAnyPlacement || placement == kTriggerPlacement);
    }
    return false;
}

bool CThreadOskelt::IsBreakpointKindSupported(std::uint32_t, std::uint32_t kind) {
    return kind != 1;
}

bool CThreadOskelt::GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) {
    defaultMethod = false;
    userChoiceApplies = !UsesLinuxDebugStub();
    return userChoiceApplies;
}

bool CThreadOskelt::ClearOwnHardwareBreakpoints() {
    if (GetCodeTriggerCount() == 0 && GetDataTriggerCount() == 0) {
        return false;
    }
    // Two data channels of six words, then four code channels of two.
    static const std::uint32_t kChannels[] = {0, 6, 12, 14, 16, 18};
    return ClearChannels(*this, GetHardwareThreadNumber(), kChannels);
}

std::uint32_t CThreadOskelt::RefineStopReason(std::uint32_t kind, std::uint32_t detail) {
    switch (kind) {
    case 1:
        if ((detail & 0x100) != 0) {
            return korva_stop::kRunning;
        }
        if ((detail & 0x80) != 0) {
            return korva_stop::kSignal;
        }
        if ((detail & 0x30) == 0x30) {
            return korva_stop::kHardwareBreak;
        }
        if ((detail & 0xC) != 0) {
            return korva_stop::kFailure;
        }
        return korva_stop::kException;
    case 2:
        return (detail & 0x30) == 0 ? korva_stop::kHardwareBreak : korva_stop::kFailure;
    default:
        return CThreadQLV1::RefineStopReason(kind, detail);
    }
}

void CThreadOskelt::OnHaltStatus(std::uint32_t runStatus) {
    if (runStatus != korva_stop::kHardwareBreak) {
        return;
    }
    std::uint32_t value = 0;
    if (!korva_support::ClearBreakState(*this, value)) {
        return;
    }
    integer_variant entry;
    if ((value & korva_support::kBreakStateBits) == 0x0C0000 && (value & 0x400000) != 0 &&
        ReadRegisterValue(thread_models::Register(kContextLayoutControl), entry)) {
        const std::uint32_t base = Value32(entry) & 0x03FFFE00;
        const std::uint32_t address = base | ((value & 0x10000) != 0 ? 0x80000100u : 0x80000000u);
        const TargetAddress at(address, 1);
        MemoryAccessOptions options;
        std::uint32_t word = 0;
        if (ReadMemoryValue(at, 4, &word, options.memoryType, options.requestFlags, options.masking)
                .AllSucceeded() &&
            (word & 0x80000000u) != 0 && (word & 0x40000) != 0) {
            const std::uint32_t cleared = word & ~0x70000u;
            WriteMemoryValue(at, 4, &cleared, options.memoryType, options.requestFlags,
                             options.masking);
        }
    }
    FlushAllContexts();
}

std::uint32_t CThreadOskelt::GetModeList(std::uint32_t, std::vector<std::uint32_t>& modes) {
    modes.push_back(2);
    return 15;
}

bool CThreadOskelt::ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                              std::uint32_t size) {
    return CGenericThread::ReadRegisterBlockFromStub(contextClass, buffer, size);
}

bool CThreadOskelt::IsRegisterPresent(std::uint32_t number) {
    if (AbsentOnEveryCore(number)) {
        return false;
    }
    return HasDsp(1) || !AbsentWithoutFullDsp(number);
}

std::uint32_t CThreadOskelt::GetCodeTriggerCount() {
    return 4;
}

std::uint32_t CThreadOskelt::GetDataTriggerCount() {
    return 2;
}
