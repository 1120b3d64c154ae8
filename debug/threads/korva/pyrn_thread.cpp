#include "debug/threads/korva/pyrn_thread.h"

#include "debug/threads/korva/korva_thread_support.h"

#include "library/korva_config.h"

namespace pyrn_layout {

// The Pyrn context: the general block, then the control block with the trigger registers.
constexpr std::uint32_t kGeneralBytes = 392;
constexpr std::uint32_t kControlStart = 392;
constexpr std::uint32_t kControlBytes = 160;

// The core kinds (bits 12 to 15 of the core id) of the Pyrn cores that run Vantle code.
constexpr std::uint32_t kVantleKindLow = 8;
constexpr std::uint32_t kVantleKindHigh = 9;

// Vantle code addresses: bits 20 and 23 set, 25 and 26 clear.
constexpr std::uint64_t kVantleAddressMask = 0x06900000;
constexpr std::uint64_t kVantleAddressBits = 0x00900000;

constexpr std::uint32_t kCodeBreakpoint = 1;

std::uint32_t StopField(std::uint32_t detail, std::uint32_t shift) {
    return (detail >> shift) & 3;
}

} // namespace pyrn_layout

// ---- CPYRN. ----

CPYRN::CPYRN(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
             CGenericTarget* target, CGenericThread* parent)
    : CThreadKorvaIP(id, comms, processor, target, parent) {
    if (GetProcessorType() == kProcessorType) {
        SetDefaultCoreId(kDefaultCoreId);
        BuildRegisterList();
    }
}

CPYRN::~CPYRN() = default;

bool CPYRN::HasVantle() {
    const std::uint32_t kind = Config().core_kind();
    return kind == pyrn_layout::kVantleKindLow || kind == pyrn_layout::kVantleKindHigh;
}

bool CPYRN::IsVantleCodeAddress(const TargetAddress& address) {
    return (address.value & pyrn_layout::kVantleAddressMask) == pyrn_layout::kVantleAddressBits;
}

std::uint32_t CPYRN::GetDataRegisterSlots() {
    return GetBaseDataRegisterCount();
}

std::uint32_t CPYRN::GetAddressRegisterSlots() {
    return GetBaseAddressRegisterCount();
}

std::uint32_t CPYRN::GetPCRegisterCount() {
    return 1;
}

std::uint32_t CPYRN::GetTriggerRegisterCount() {
    return korva_registers::kTriggerSlots;
}

bool CPYRN::HasExtendedUnits() {
    return false;
}

bool CPYRN::HasCompleteDspState() {
    return false;
}

bool CPYRN::IsReducedDsp() {
    return false;
}

bool CPYRN::IsRegisterPresent(std::uint32_t number) {
    using korva_support::InRange;
    if (number == 38 || number == 39) {
        return true;
    }
    if (InRange(number, 5, 29) || number == 34 || number == 35 || number == 37 ||
        InRange(number, 56, 63) || InRange(number, 72, 79) || InRange(number, 96, 111) ||
        InRange(number, 128, 143)) {
        return false;
    }
    return KorvaIpRegisterPresent(number);
}

std::uint32_t CPYRN::GetRegisterBlockOffset(std::uint32_t category) {
    switch (category) {
    case korva_registers::category::all:
    case korva_registers::category::general:
        return 0;
    case korva_registers::category::control:
        return pyrn_layout::kControlStart;
    default:
        return kNoBlock;
    }
}

std::uint32_t CPYRN::GetRegisterBlockSize(std::uint32_t category) {
    switch (category) {
    case korva_registers::category::all:
        return kContextSize;
    case korva_registers::category::general:
        return pyrn_layout::kGeneralBytes;
    case korva_registers::category::control:
        return pyrn_layout::kControlBytes;
    default:
        return 0;
    }
}

std::uint8_t* CPYRN::RegisterContext() {
    return context_.data();
}

bool CPYRN::GetUseSoftBreaks(bool& changeable) {
    changeable = false;
    return true;
}

void CPYRN::SetUseSoftBreaks(bool) {
    CGenericThread::SetUseSoftBreaks(true);
}

bool CPYRN::IsBreakpointKindSupported(std::uint32_t, std::uint32_t) {
    return false;
}

bool CPYRN::GetBreakpointValueLimits(std::uint32_t, std::uint32_t& width, std::uint64_t& maximum,
                                     std::uint64_t& mask, bool& supported) {
    width = 0;
    maximum = 0;
    mask = 0;
    supported = false;
    return true;
}

bool CPYRN::ClearOwnHardwareBreakpoints() {
    return true;
}

bool CPYRN::SupportsBreakpointKind(std::uint32_t type, std::uint32_t mechanism,
                                   std::uint32_t placement) {
    if (korva_support::IsBreakWordRequest(type, mechanism, placement)) {
        return true;
    }
    return type == pyrn_layout::kCodeBreakpoint && mechanism == 0 && placement == 0;
}

bool CPYRN::GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) {
    defaultMethod = false;
    userChoiceApplies = false;
    return false;
}

bool CPYRN::GetHardwareLoopTarget(const TargetAddress&, TargetAddress&) {
    return false;
}

bool CPYRN::BuildFunctionCall(const TargetAddress& address, const CGenericTypeHandle& function,
                              const std::vector<variant>& arguments, TargetAddress& returnAddress,
                              std::uint32_t& state, std::string& message) {
    return CGenericThread::BuildFunctionCall(address, function, arguments, returnAddress, state,
                                             message);
}

void CPYRN::DescribeExceptionStop(std::uint32_t detail, std::string& cause, std::string&) {
    switch (pyrn_layout::StopField(detail, 2)) {
    case 0:
        cause = "SWITCH instruction";
        break;
    case 1:
        cause = "Unknown instruction";
        break;
    default:
        cause = korva_support::UnknownExceptionText(detail);
        break;
    }
}

void CPYRN::DescribeMemoryFault(std::uint32_t detail, std::string& cause, std::string& text) {
    text = "GENERAL";
    cause = korva_support::UnknownExceptionText(detail);
}

// ---- CPYRN2. ----

CPYRN2::CPYRN2(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
               CGenericTarget* target, CGenericThread* parent)
    : CPYRN(id, comms, processor, target, parent) {
    if (!IsPyrn2Type(GetProcessorType())) {
        return;
    }
    auto& config = static_cast<targets::korva::config&>(*description_.cpuInfo);
    if (config.id_word() == 0) {
        config.set_id_word(kDefaultCoreId);
    } else if ((config.id_word() & kPyrn2CoreIdBit) == 0) {
        config.set_id_word(config.id_word() | kPyrn2CoreIdBit);
    }
    BuildRegisterList();
}

CPYRN2::~CPYRN2() = default;

bool CPYRN2::IsPyrn2Type(std::uint32_t processorType) {
    return processorType == 0x1221 || processorType == 0x1298;
}

std::uint32_t CPYRN2::GetPCRegisterCount() {
    return 2;
}

bool CPYRN2::IsRegisterPresent(std::uint32_t number) {
    using korva_support::InRange;
    if (number == 13 || number == 34 || number == 35 || number == 37) {
        return true;
    }
    if (InRange(number, 5, 12) || InRange(number, 14, 29)) {
        return false;
    }
    return CPYRN::IsRegisterPresent(number);
}

bool CPYRN2::GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) {
    defaultMethod = false;
    userChoiceApplies = true;
    return true;
}

void CPYRN2::DescribeExceptionStop(std::uint32_t detail, std::string& cause,
                                   std::string& kindText) {
    std::string text;
    switch (pyrn_layout::StopField(detail, 2)) {
    case 0:
        cause = "SWITCH instruction";
        break;
    case 1:
        text = "Unknown instruction";
        DescribeMemoryFault(detail, cause, text);
        break;
    case 2:
        cause = korva_support::UnknownExceptionText(detail);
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

void CPYRN2::DescribeMemoryFault(std::uint32_t detail, std::string& cause, std::string& text) {
    switch (pyrn_layout::StopField(detail, 4)) {
    case 0:
        cause = text;
        text.clear();
        break;
    case 1:
        cause = "Memory Fault::General Violation";
        break;
    default:
        cause = korva_support::UnknownExceptionText(detail);
        break;
    }
}
