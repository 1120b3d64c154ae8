#include "debug/threads/korva/korva_ip_thread.h"

#include "debug/threads/korva/korva_thread_support.h"

#include "debug/comms/description_head.h"
#include "debug/osaware/linux_thread_details.h"
#include "debug/profilers/trace_profile/korva_raw_trace_profiler.h"
#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/threads/models/model_support.h"
#include "foundation/log/logger.h"
#include "library/korva_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace {

using korva_registers::kA0First;
using korva_registers::kA1First;
using korva_registers::kContextLayoutControl;
using korva_registers::kD0First;
using korva_registers::kD1First;
using korva_registers::kDspRamAddressFirst;
using korva_registers::kDspRamControl;
using korva_registers::kDspRamIncrementFirst;
using korva_registers::kDspRamSlots;
using korva_registers::kFloatFirst;
using korva_registers::kFloatPairFirst;
using korva_registers::kFloatPairSlots;
using korva_registers::kPrivilegeExtension;
using korva_registers::kTemplateFirst;
using korva_registers::kTraceFirst;
using korva_registers::kTraceSlots;
using korva_registers::category::accumulators;
using korva_registers::category::control;
using korva_registers::category::dsp;
using korva_registers::category::floating;
using korva_registers::category::general;
using korva_registers::category::trace;

// Block sizes of the two later layouts; a category without a block has size 0.
constexpr std::uint32_t kGeneralBlock = 392;
constexpr std::uint32_t kKorvaIpControlBlock = 152;
constexpr std::uint32_t kKorva2ControlBlock = 160;
constexpr std::uint32_t kAccumulatorBlock = 128;
constexpr std::uint32_t kDspRamBlock = 192;
constexpr std::uint32_t kTraceBlock = 20;
constexpr std::uint32_t kFloatBlock = 64;

using korva_support::InRange;
using korva_support::kFloat;
using korva_support::kFloatPair;
using korva_support::kPlain;
using korva_support::Value32;

// The order the blocks follow one another in.
constexpr std::uint32_t kBlockOrder[] = {general, control, accumulators, dsp, trace, floating};

const char* const kTraceNames[kTraceSlots] = {"TTEXEC", "TTCTRL", "TTMARK", "TTREC", "GTEXEC"};

// The Linux debug stub's block of a register category, and where the registers lie in it.
constexpr std::uint32_t kStubBlock = 1024;
constexpr std::uint32_t kStubWritten = 636;
constexpr std::uint32_t kStubGeneralOffset = 128;
constexpr std::uint32_t kStubControlBytes = 128;
constexpr std::uint32_t kStubTriggerOffset = 520;
constexpr std::uint32_t kStubTriggerBytes = 32;

// How a control block of size bytes splits into the stub's control and trigger parts.
struct StubControlSplit {
    explicit StubControlSplit(std::uint32_t size)
        : control(std::min(size, kStubControlBytes)),
          triggers(std::min(size - control, kStubTriggerBytes)) {}
    std::uint32_t control;
    std::uint32_t triggers;
};

struct DspRamType {
    const char* regionName;
    const char* name;
    const char* text;
    // The shift of the type's 4-bit size field in TXDRCTRL.
    std::uint32_t fieldShift;
    const char* defaultAddress;
    const char* readOptions;
    const char* writeOptions;
};

// The Vantle views of a Korva 2 core's memory: memory types 1 (data) and 2 (code).
struct VantleViewType {
    std::uint32_t type;
    const char* name;
    const char* text;
};

const VantleViewType kVantleViewTypes[] = {
    {1, "Vantle Data Ram", "__VantleData"},
    {2, "Vantle Code Ram", "__VantleCode"},
};

const DspRamType kDspRamTypes[] = {
    {"DSP Ram D0RamA", "D0RamA", "__A0", 12, "D0AR.0", "D0AR.0:D0AR.1", "D0AW.0:D0AW.1"},
    {"DSP Ram D0RamB", "D0RamB", "__B0", 4, "D0BR.0", "D0BR.0:D0BR.1", "D0BW.0:D0BW.1"},
    {"DSP Ram D1RamA", "D1RamA", "__A1", 12, "D1AR.0", "D1AR.0:D1AR.1", "D1AW.0:D1AW.1"},
    {"DSP Ram D1RamB", "D1RamB", "__B1", 4, "D1BR.0", "D1BR.0:D1BR.1", "D1BW.0:D1BW.1"},
};

// The configuration words the variant and extension answers read beyond what the configuration
// names.
struct CoreWords {
    explicit CoreWords(const targets::korva::config& config)
        : coreId(config.id_word()), word1(config.revision_word()), word2(config.config_word()),
          word3(config.config2_word()) {}
    // Cores that keep their variant in the core id: those of bit 11, and the first versions.
    bool VariantInCoreId() const {
        return (coreId & 0x800) != 0 || ((coreId >> 24) == 1 && ((coreId >> 16) & 0xFF) <= 1);
    }
    std::uint32_t VariantLevel() const {
        return VariantInCoreId() ? (coreId >> 4) & 0xF : (word1 >> 8) & 0xFF;
    }
    std::uint32_t VariantRevision() const { return (coreId & 0x800) != 0 ? 0 : word1 & 0xFF; }
    // The core-id and configuration-group test the FPU answer starts from.
    bool FpuCapable() const {
        return (coreId & 0x800) == 0 && coreId > 0x1FFFFFF && (word2 >> 24) == 20;
    }
    bool ConfigurableExtension() const {
        return FpuCapable() && ((word2 >> 3) & 7) == 1 && (word3 >> 31) != 0;
    }
    std::uint32_t coreId;
    std::uint32_t word1;
    std::uint32_t word2;
    std::uint32_t word3;
};

} // namespace

namespace korva_parameters {

std::uint32_t KorvaIsaForTypeCode(std::uint32_t processorType) {
    switch (processorType) {
    case 0x1000:
    case 0x1100:
    case 0x1200:
    case 0x1210:
    case 0x1211:
    case 0x1220:
    case 0x1221:
    case 0x1222:
    case 0x1298:
    case 0x1299:
        return 0x100;
    default:
        return 0x200;
    }
}

std::uint32_t DspRamBankSize(std::uint32_t control, std::uint32_t fieldShift) {
    const std::uint32_t units = ((control >> fieldShift) & 0xF) + 1;
    const std::uint32_t scale = (control >> 16) & 0x1F;
    return scale >= 4 ? units << (scale - 4) : units >> (4 - scale);
}

} // namespace korva_parameters

// ---- CThreadKorvaIP. ----

CThreadKorvaIP::CThreadKorvaIP(const STPID& id, const CommsPtr& comms,
                               const ProcessorEntry& processor, CGenericTarget* target,
                               CGenericThread* parent)
    : CThreadOskelt(id, comms, processor, target, parent) {
    if (IsKorvaIpType(GetProcessorType())) {
        SetDefaultCoreId(kDefaultCoreId);
        BuildRegisterList();
    }
    MakeProfilerTarget();
}

namespace {

std::mutex& ProfilerMakerMutex() {
    static std::mutex mutex;
    return mutex;
}

korva_profiler_targets::Maker& InstalledProfilerMaker() {
    static korva_profiler_targets::Maker maker;
    return maker;
}

} // namespace

namespace korva_profiler_targets {

Maker SetMaker(Maker maker) {
    const std::lock_guard<std::mutex> lock(ProfilerMakerMutex());
    std::swap(InstalledProfilerMaker(), maker);
    return maker;
}

} // namespace korva_profiler_targets

void CThreadKorvaIP::MakeProfilerTarget() {
    korva_profiler_targets::Maker maker;
    {
        const std::lock_guard<std::mutex> lock(ProfilerMakerMutex());
        maker = InstalledProfilerMaker();
    }
    profilerTarget_ = maker ? maker(*this, HasVariantExtension()) : nullptr;
}

CVornProfilerInterface* CThreadKorvaIP::GetProfilerInterface() {
    return profilerTarget_ ? profilerTarget_.get() : CThreadKorva::GetProfilerInterface();
}

CThreadKorvaIP::~CThreadKorvaIP() {
    shadowRegisters_.clear();
}

bool CThreadKorvaIP::IsKorvaIpType(std::uint32_t processorType) {
    switch (processorType) {
    case 0x1200:
    case 0x1210:
    case 0x1211:
    case 0x1222:
    case 0x1299:
        return true;
    default:
        return false;
    }
}

bool CThreadKorvaIP::KorvaIpRegisterPresent(std::uint32_t number) {
    if (InRange(number, 20, 23) || number == 38 || number == 39) {
        return false;
    }
    if (HasDsp(1)) {
        return HasFpu() || !InRange(number, kFloatFirst, kFloatPairFirst + kFloatPairSlots - 1);
    }
    return !(InRange(number, 5, 10) || InRange(number, 52, 55) || InRange(number, 68, 71) ||
             InRange(number, 88, 95) || InRange(number, 120, 127));
}

bool CThreadKorvaIP::IsRegisterPresent(std::uint32_t number) {
    return KorvaIpRegisterPresent(number);
}

bool CThreadKorvaIP::IsReducedDsp() {
    return true;
}

bool CThreadKorvaIP::HasVariantExtension() {
    switch (GetProcessorType()) {
    case 0x1222:
        return true;
    case 0x1299: {
        const CoreWords words(Config());
        return words.VariantLevel() == 2 && words.VariantRevision() == 2;
    }
    default:
        return false;
    }
}

std::uint32_t CThreadKorvaIP::GetDspRamAddressRegisterCount() {
    return kDspRamSlots;
}

std::uint32_t CThreadKorvaIP::GetDspRamIncrementRegisterCount() {
    return kDspRamSlots;
}

void CThreadKorvaIP::AddDspRamRegisterEntries(std::uint32_t base) {
    const auto name = [](std::uint32_t i, const char* suffix) {
        char text[16];
        std::snprintf(text, sizeof text, "D%c%c%c%s.%c", (i & 4) != 0 ? '1' : '0',
                      (i & 8) != 0 ? 'B' : 'A', (i & 2) != 0 ? 'W' : 'R', suffix,
                      (i & 1) != 0 ? '1' : '0');
        return std::string(text);
    };
    for (std::uint32_t i = 0; i < GetDspRamAddressRegisterCount(); ++i) {
        AddRegister(kDspRamAddressFirst + i, name(i, ""), base + 4 * i, 4, kPlain, dsp);
    }
    for (std::uint32_t i = 0; i < GetDspRamIncrementRegisterCount(); ++i) {
        AddRegister(kDspRamIncrementFirst + i, name(i, "I"), base + 64 + 4 * i, 4, kPlain, dsp);
    }
    for (std::uint32_t i = 0; i < GetTemplateRegisterCount(); ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "T%X", static_cast<unsigned>(i));
        AddRegister(kTemplateFirst + i, text, base + 128 + 4 * i, 4, kPlain, dsp);
    }
}

void CThreadKorvaIP::AddTraceRegisterEntries(std::uint32_t offset) {
    for (std::uint32_t i = 0; i < kTraceSlots; ++i) {
        AddRegister(kTraceFirst + i, kTraceNames[i], offset + 4 * i, 4, kPlain, trace);
    }
}

void CThreadKorvaIP::AddDspPointerRegisters() {
    AddDspRamRegisterEntries(ChainedBlockOffset(dsp));
}

void CThreadKorvaIP::AddExtraRegisters() {
    if (HasVariantExtension()) {
        AddTraceRegisterEntries(ChainedBlockOffset(trace));
    }
}

std::uint32_t CThreadKorvaIP::ChainedBlockOffset(std::uint32_t category) {
    std::uint32_t offset = 0;
    for (std::uint32_t block : kBlockOrder) {
        if (block == category) {
            return offset;
        }
        offset += GetRegisterBlockSize(block);
    }
    return kNoBlock;
}

std::uint32_t CThreadKorvaIP::GetRegisterBlockOffset(std::uint32_t category) {
    if (category == korva_registers::category::all) {
        return 0;
    }
    return ChainedBlockOffset(category);
}

std::uint32_t CThreadKorvaIP::GetRegisterBlockSize(std::uint32_t category) {
    switch (category) {
    case korva_registers::category::all:
        return static_cast<std::uint32_t>(context_.size());
    case general:
        return kGeneralBlock;
    case control:
        return kKorvaIpControlBlock;
    case accumulators:
        return kAccumulatorBlock;
    case dsp:
        return kDspRamBlock;
    case trace:
        return kTraceBlock;
    default:
        return 0;
    }
}

std::uint8_t* CThreadKorvaIP::RegisterContext() {
    return context_.data();
}

void CThreadKorvaIP::OnContextLoaded(std::uint32_t contextClass, bool result) {
    CThreadOskelt::OnContextLoaded(contextClass, result);
    if (refreshing_) {
        return;
    }
    refreshing_ = true;
    ThreadRegisterEntry entry;
    const std::uint8_t* context = RegisterContext();
    if (HasDspRam() && registerList().FindByNumber(kDspRamControl, entry) && context != nullptr &&
        (ValidContexts() & entry.contextClass) != 0) {
        std::uint32_t value = 0;
        std::memcpy(&value,
                    context + GetRegisterBlockOffset(entry.contextClass) + entry.contextOffset,
                    std::min<std::uint32_t>(entry.size, 4));
        if (dspRamControlSeen_ && value != dspRamControl_) {
            NotifyBreakpointManager(kRegistersChangedEvent, BreakpointNotice());
        }
        dspRamControlSeen_ = true;
        dspRamControl_ = value;
    } else if (!HasDspRam()) {
        dspRamControlSeen_ = false;
    }
    refreshing_ = false;
}

// ---- Shadow registers. ----

void CThreadKorvaIP::StoreShadowRegister(std::int32_t number, const integer_variant& value) {
    shadowRegisters_[number] = value;
}

bool CThreadKorvaIP::LoadShadowRegister(std::int32_t number, integer_variant& value) {
    const auto found = shadowRegisters_.find(number);
    if (found == shadowRegisters_.end()) {
        return false;
    }
    value = found->second;
    return true;
}

int CThreadKorvaIP::ProfileRawTrace(CProfilerTraceProfile& profile,
                                    std::array<std::uint32_t, 16>& header,
                                    const std::string& rawPath, CProgress* progress) {
    DescriptionHead probe;
    probe.probe = id().corePart.probe;
    return ProfileRawTraceFile(GetHardwareThreadNumber(), probe, profile, header, rawPath,
                               progress);
}

CGenericThread* CThreadKorvaIP::GetCarrierThread() {
    return parent();
}

bool CThreadKorvaIP::ReadHardwareRegister(std::uint32_t number, integer_variant& value) {
    const bool gdbServer = target() != nullptr && target()->IsGdbServerTarget();
    if (id().NamesThread() && !HasOSInfo() && !gdbServer) {
        auto* carrier = dynamic_cast<CThreadKorvaIP*>(GetCarrierThread());
        return carrier != nullptr &&
               carrier->LoadShadowRegister(static_cast<std::int32_t>(number), value);
    }
    return ReadRegisterValue(thread_models::Register(number), value);
}

void CThreadKorvaIP::PrepareOSWalk() {
    integer_variant value;
    if (ReadRegisterValue(thread_models::Register(kDspRamControl), value)) {
        StoreShadowRegister(kDspRamControl, value);
    }
}

std::unique_ptr<OSThreadDetails> CThreadKorvaIP::CreateOSThreadDetails(const COSInfo& info) {
    if (info.osKind == COSInfo::kLinux && info.hasStub) {
        return std::make_unique<KORVALinuxThreadDetails>(*this);
    }
    return CThreadOskelt::CreateOSThreadDetails(info);
}

// ---- DSP RAM. ----

bool CThreadKorvaIP::HasDspRam() {
    return HasDsp(2) && IsReducedDsp();
}

MemoryTypeMap CThreadKorvaIP::GetMemoryTypes() {
    MemoryTypeMap types = CThreadOskelt::GetMemoryTypes();
    if (HasDspRam()) {
        for (std::uint32_t type = kFirstDspRamType; type <= kLastDspRamType; ++type) {
            types[type] = MemoryTypeInfo(static_cast<std::int32_t>(type),
                                         kDspRamTypes[type - kFirstDspRamType].regionName, 1, this);
        }
    }
    return types;
}

MemoryTypeDescription CThreadKorvaIP::GetMemoryTypeDescription(std::uint32_t memoryType) {
    integer_variant control;
    if (memoryType < kFirstDspRamType || memoryType > kLastDspRamType || !HasDspRam() ||
        !ReadHardwareRegister(kDspRamControl, control)) {
        return CThreadOskelt::GetMemoryTypeDescription(memoryType);
    }
    const DspRamType& row = kDspRamTypes[memoryType - kFirstDspRamType];
    const std::uint32_t size = korva_parameters::DspRamBankSize(Value32(control), row.fieldShift);
    MemoryTypeDescription description(row.name, row.text, 0, 0, static_cast<std::int32_t>(size), 0,
                                      4, 32, true, row.defaultAddress, row.readOptions,
                                      row.writeOptions, 16);
    description.filled = true;
    return description;
}

std::uint32_t CThreadKorvaIP::ListedUnitSize(std::uint32_t memoryType) {
    if (memoryType == 0 || GetMemoryTypes().count(memoryType) == 0) {
        return 0;
    }
    return std::max<std::uint32_t>(GetMemoryTypeDescription(memoryType).unit, 1);
}

TargetAddress CThreadKorvaIP::ScaleAddressToBytes(const TargetAddress& address,
                                                  std::uint32_t memoryType) {
    const std::uint32_t unit = ListedUnitSize(memoryType);
    return unit == 0 ? address
                     : TargetAddress(static_cast<std::uint32_t>(address.value) * unit,
                                     TargetAddress::kind_32);
}

TargetAddress CThreadKorvaIP::ScaleAddressToUnits(const TargetAddress& address,
                                                  std::uint32_t memoryType) {
    const std::uint32_t unit = ListedUnitSize(memoryType);
    return unit == 0 ? address
                     : TargetAddress(static_cast<std::uint32_t>(address.value) / unit,
                                     TargetAddress::kind_32);
}

// ---- Stops and the stub. ----

void CThreadKorvaIP::OnHaltStatus(std::uint32_t runStatus) {
    if (runStatus != korva_stop::kHardwareBreak) {
        return;
    }
    std::uint32_t value = 0;
    if (!korva_support::ClearBreakState(*this, value)) {
        return;
    }
    constexpr std::uint32_t kCatch0 = 16;
    integer_variant catch0;
    if ((value & korva_support::kBreakStateBits) == 0x0C0000 && (value & 0xC00000) != 0 &&
        ReadRegisterValue(thread_models::Register(kCatch0), catch0)) {
        const std::uint32_t caught = Value32(catch0);
        if ((caught & 0x3000) != 0 && (caught & 0x4000) != 0) {
            WriteRegistersByIndex(thread_models::Register(kCatch0),
                                  integer_variant(caught & ~0x7000u));
        }
    }
    FlushAllContexts();
}

bool CThreadKorvaIP::ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                               std::uint32_t size) {
    std::vector<std::uint8_t> block(kStubBlock);
    // Without the stub's block there is nothing to hand out, and nothing to write over.
    if (!comms()->ReadRegisterBuffer(id(), contextClass, block.data(), kStubBlock)) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (contextClass == general) {
        std::memcpy(out, block.data() + kStubGeneralOffset, std::min(size, kGeneralBlock));
    } else if (contextClass == control) {
        // A control block shorter than the stub's keeps only the trigger registers it has.
        const StubControlSplit split(size);
        std::memcpy(out, block.data(), split.control);
        std::memcpy(out + split.control, block.data() + kStubTriggerOffset, split.triggers);
    }
    return true;
}

bool CThreadKorvaIP::WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                              std::uint32_t size) {
    std::vector<std::uint8_t> block(kStubBlock);
    if (!comms()->ReadRegisterBuffer(id(), contextClass, block.data(), kStubBlock)) {
        return false;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    if (contextClass == general) {
        std::memcpy(block.data() + kStubGeneralOffset, in, std::min(size, kGeneralBlock));
    } else if (contextClass == control) {
        const StubControlSplit split(size);
        std::memcpy(block.data(), in, split.control);
        std::memcpy(block.data() + kStubTriggerOffset, in + split.control, split.triggers);
    } else {
        return true;
    }
    return comms()->WriteRegisterBuffer(id(), contextClass, block.data(), kStubWritten);
}

// ---- CThreadKorva2. ----

CThreadKorva2::CThreadKorva2(const STPID& id, const CommsPtr& comms,
                             const ProcessorEntry& processor, CGenericTarget* target,
                             CGenericThread* parent)
    : CThreadKorvaIP(id, comms, processor, target, parent) {
    if (!IsKorva2Type(GetProcessorType())) {
        return;
    }
    if (auto* korva2 = dynamic_cast<CThreadKorva2*>(parent)) {
        // A child sees the configuration of its parent, and its changes.
        description_.cpuInfo = korva2->description().cpuInfo;
    } else {
        TurnOffProbeTranslations();
    }
    BuildRegisterList();
    // The Korva 2 core's own test of the trace mechanism: its configuration's.
    MakeProfilerTarget();
}

CThreadKorva2::~CThreadKorva2() = default;

bool CThreadKorva2::IsKorva2Type(std::uint32_t processorType) {
    return processorType >= 0x1300 && processorType <= 0x1302;
}

bool CThreadKorva2::HasFpu() {
    return Config().has_fpu();
}

bool CThreadKorva2::HasDsp(std::uint32_t variant) {
    if (variant == 1) {
        return Config().has_dsp_full();
    }
    return variant == 2 && Config().has_dsp();
}

std::uint32_t CThreadKorva2::GetProcessorId() {
    return Config().core_id();
}

bool CThreadKorva2::UsesExtendedContextLayout() {
    integer_variant value;
    return ReadHardwareRegister(kContextLayoutControl, value) && (Value32(value) & 0x8000) != 0;
}

std::uint32_t CThreadKorva2::GetDataRegisterSlots() {
    return GetMaxDataRegisterCount() + Config().global_data_registers();
}

std::uint32_t CThreadKorva2::GetAddressRegisterSlots() {
    return GetMaxAddressRegisterCount() + Config().global_address_registers();
}

std::uint32_t CThreadKorva2::GetTriggerRegisterCount() {
    return 6;
}

std::uint32_t CThreadKorva2::GetFirstAccumulatorHalf() {
    return 2 * GetFirstAccumulator();
}

std::uint32_t CThreadKorva2::GetFirstAccumulator() {
    return HasDsp(1) ? 0 : 1;
}

std::uint32_t CThreadKorva2::GetAccumulatorHalfCount() {
    return 2 * GetAccumulatorCount();
}

std::uint32_t CThreadKorva2::GetAccumulatorCount() {
    return Config().global_accumulators();
}

std::uint32_t CThreadKorva2::GetFloatRegisterCount() {
    return Config().float_registers();
}

std::uint32_t CThreadKorva2::GetFloatPairRegisterCount() {
    return Config().double_registers();
}

std::uint32_t CThreadKorva2::GetOptionalRegisterCount() {
    return Config().fpu_accumulators();
}

bool CThreadKorva2::HasConfigurableExtension() {
    return CoreWords(Config()).ConfigurableExtension();
}

bool CThreadKorva2::HasExtendedUnits() {
    return Config().global_address_registers() != 0 || Config().global_data_registers() != 0;
}

bool CThreadKorva2::HasCompleteDspState() {
    return HasDsp(1) || !HasDsp(2);
}

bool CThreadKorva2::IsReducedDsp() {
    return HasDsp(1);
}

bool CThreadKorva2::HasVariantExtension() {
    return Config().has_real_time_trace();
}

std::uint32_t CThreadKorva2::GetCodeTriggerCount() {
    return Config().code_breakpoints();
}

std::uint32_t CThreadKorva2::GetDataTriggerCount() {
    return Config().data_breakpoints();
}

bool CThreadKorva2::IsRegisterPresent(std::uint32_t number) {
    const std::uint32_t data = GetMaxDataRegisterCount();
    const std::uint32_t address = GetMaxAddressRegisterCount();
    const std::uint32_t extendedData = Config().global_data_registers();
    const std::uint32_t extendedAddress = Config().global_address_registers();
    if (number >= kD0First && number < kD0First + data) {
        return number - kD0First < GetConfigDataRegisterCount();
    }
    if (number >= kD1First && number < kD1First + data) {
        return number - kD1First < GetConfigDataRegisterCount();
    }
    if (number >= kA0First && number < kA0First + address) {
        return number - kA0First < GetConfigAddressRegisterCount();
    }
    if (number >= kA1First && number < kA1First + address) {
        return number - kA1First < GetConfigAddressRegisterCount();
    }
    if (InRange(number, 96, 111)) {
        return number - 96 < extendedData;
    }
    if (InRange(number, 128, 143)) {
        return number - 128 < extendedData;
    }
    if (InRange(number, 56, 63)) {
        return number - 56 < extendedAddress;
    }
    if (number == 20 || number == 22) {
        return true;
    }
    if (number == 21 || number == 23 || number == 38 || number == 39) {
        return false;
    }
    if (InRange(number, 72, 79)) {
        return number - 72 < extendedAddress;
    }
    return KorvaIpRegisterPresent(number);
}

bool CThreadKorva2::GetRegisterPartner(std::uint32_t number, std::uint8_t part, std::uint32_t index,
                                       RegisterSpecification& partner, bool& flag) {
    if (HasFpu() && number % 2 == 1 && InRange(number, kFloatFirst, kFloatFirst + 14)) {
        flag = false;
        partner = thread_models::Register(number + 1);
        return true;
    }
    return CThreadKorvaIP::GetRegisterPartner(number, part, index, partner, flag);
}

bool CThreadKorva2::ExtractSubRegister(const RegisterSpecification& reg,
                                       std::vector<SubRegisterPiece>& pieces) {
    if (!InRange(reg.number, kFloatPairFirst, kFloatPairFirst + kFloatPairSlots - 1)) {
        return CThreadKorvaIP::ExtractSubRegister(reg, pieces);
    }
    for (std::uint32_t half = 0; half < 2; ++half) {
        SubRegisterPiece piece;
        piece.number = 2 * reg.number - 323 + half;
        piece.part = 0;
        piece.instance = kNoRegister;
        piece.offset = 4 * half;
        piece.count = 4;
        pieces.push_back(piece);
    }
    return true;
}

void CThreadKorva2::AddAccumulatorRegisters() {
    AddAccumulatorEntries(ChainedBlockOffset(accumulators));
}

void CThreadKorva2::AddDspPointerRegisters() {
    AddDspRamRegisterEntries(ChainedBlockOffset(dsp));
}

void CThreadKorva2::AddExtraRegisters() {
    if (HasVariantExtension()) {
        AddTraceRegisterEntries(ChainedBlockOffset(trace));
    }
    if (!HasFpu()) {
        return;
    }
    const std::uint32_t base = ChainedBlockOffset(floating);
    for (std::uint32_t i = 0; i < GetFloatRegisterCount(); ++i) {
        AddRegister(kFloatFirst + i, "FX." + std::to_string(i), base + 4 * i, 4, kFloat, floating);
    }
    for (std::uint32_t i = 0; i < GetFloatPairRegisterCount(); ++i) {
        AddRegister(kFloatPairFirst + i,
                    "FX." + std::to_string(2 * i) + ":FX." + std::to_string(2 * i + 1),
                    base + 8 * i, 8, kFloatPair, floating);
    }
}

std::uint32_t CThreadKorva2::GetRegisterBlockSize(std::uint32_t category) {
    switch (category) {
    case korva_registers::category::all:
        return static_cast<std::uint32_t>(context_.size());
    case control:
        return kKorva2ControlBlock;
    case floating:
        return kFloatBlock;
    default:
        return CThreadKorvaIP::GetRegisterBlockSize(category);
    }
}

std::uint8_t* CThreadKorva2::RegisterContext() {
    return context_.data();
}

MemoryTypeMap CThreadKorva2::GetMemoryTypes() {
    MemoryTypeMap types = CThreadKorvaIP::GetMemoryTypes();
    for (const VantleViewType& view : kVantleViewTypes) {
        types.emplace(view.type,
                      MemoryTypeInfo(static_cast<std::int32_t>(view.type), view.name, 1, this));
    }
    return types;
}

MemoryTypeDescription CThreadKorva2::GetMemoryTypeDescription(std::uint32_t memoryType) {
    for (const VantleViewType& view : kVantleViewTypes) {
        if (view.type == memoryType) {
            // A view of the memory: its description, and its map.
            MemoryTypeDescription description = CThreadKorvaIP::GetMemoryTypeDescription(0);
            description.name = view.name;
            description.description = view.text;
            description.sharedMapType = 0;
            return description;
        }
    }
    return CThreadKorvaIP::GetMemoryTypeDescription(memoryType);
}

bool CThreadKorva2::GetUseSoftBreaks(bool& changeable) {
    if (GetCodeTriggerCount() != 0) {
        return CGenericThread::GetUseSoftBreaks(changeable);
    }
    changeable = false;
    return true;
}

void CThreadKorva2::SetUseSoftBreaks(bool use) {
    CGenericThread::SetUseSoftBreaks(GetCodeTriggerCount() == 0 || use);
}

bool CThreadKorva2::IsUnalignedAccessFault() {
    constexpr std::uint32_t kCatch0 = 16;
    integer_variant value;
    if (!ReadRegisterValue(thread_models::Register(kPrivilegeExtension), value) ||
        (Value32(value) & 0x10) == 0) {
        return false;
    }
    integer_variant caught;
    return ReadRegisterValue(thread_models::Register(kCatch0), caught) &&
           (Value32(caught) & 0x7000) == 0x4000;
}

std::uint32_t CThreadKorva2::DecodeRunStatus() {
    const StatusWords words = ErrorCode();
    if (DecodeCommonRunStatus(words) == korva_stop::kFailure && words.first == 2 &&
        (words.second & 0x30) == 0) {
        return IsUnalignedAccessFault() ? korva_stop::kFailure : korva_stop::kHardwareBreak;
    }
    return CThreadKorvaIP::DecodeRunStatus();
}

void CThreadKorva2::DescribeMemoryFault(std::uint32_t detail, std::string& cause,
                                        std::string& text) {
    if ((detail & 0x30) == 0 && IsUnalignedAccessFault()) {
        text = "Memory Fault";
        cause = "Memory Fault::Unaligned Memory Access";
        return;
    }
    CThreadKorvaIP::DescribeMemoryFault(detail, cause, text);
}

bool CThreadKorva2::PrepareCallFrame(const TargetAddress& first, const TargetAddress& second) {
    const auto key = [](const TargetAddress& a) {
        return std::make_tuple(a.space, static_cast<std::uint32_t>(a.value >> 32),
                               static_cast<std::uint32_t>(a.value));
    };
    const bool ordered = key(first) <= key(second);
    const TargetAddress& low = ordered ? first : second;
    const TargetAddress& high = ordered ? second : first;
    if (high.space == 0 && (high.value >> 32) == 0 &&
        static_cast<std::uint32_t>(high.value) <= 0x81FFFFFF) {
        return true;
    }
    return low.space != 0 || (low.value >> 32) != 0 ||
           static_cast<std::uint32_t>(low.value) > 0x83FFFFFF;
}

void CThreadKorva2::PrepareOSWalk() {
    CThreadKorvaIP::PrepareOSWalk();
    for (std::uint32_t number : {kContextLayoutControl, kPrivilegeExtension}) {
        integer_variant value;
        if (ReadRegisterValue(thread_models::Register(number), value)) {
            StoreShadowRegister(static_cast<std::int32_t>(number), value);
        }
    }
}
