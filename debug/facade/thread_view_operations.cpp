// The thread view's entry points: each finds the thread of an identifier under the registry lock
// and forwards to it. Lookups that may miss quietly answer a neutral value; the others raise the
// facade's invalid-identifier error.

#include "debug/facade/gdbserver_thread.h"
#include "debug/facade/vorn.h"

#include "debug/threads/run_requests.h"
#include "disasm/isa_mode_text.h"
#include "library/processor_type_codes.h"
#include "scripting/values/script_error.h"
#include "targets/cpu_info.h"

#include <string>
#include <vector>

namespace {

// The access kind every checked memory access of the facade is made with.
constexpr std::uint32_t kFacadeAccessKind = 2;

// OS kinds the RTOS awareness handles.
bool IsRtosKind(std::uint32_t kind) {
    return kind >= COSInfo::kFirstRTOS && kind <= COSInfo::kLastRTOS;
}

// Whether the OS information alone says the thread is debugged under OS awareness.
bool OSInfoMakesAware(const COSInfo& info) {
    if (info.osKind == COSInfo::kLinux) {
        return info.kernelThread ? IsRtosKind(info.osVariant) : true;
    }
    return info.osKind == COSInfo::kChildThread || IsRtosKind(info.osVariant);
}

} // namespace

// ---- Connection, identity and state. ----

bool CVORN::ThreadView::TestConnectThread(const STPID& id) const {
    return OnThread(id, false, [](CGenericThread& thread) { return thread.TestConnect(); });
}

void CVORN::ThreadView::Reconnect(const STPID& id) const {
    OnLockedThread(id, [](CGenericThread& thread) {
        thread.comms()->MarkProbeLost(thread.id().corePart.probe);
    });
}

bool CVORN::ThreadView::IsCurrentThread(const STPID& id) const {
    return OnThread(id, false, [](CGenericThread& thread) { return thread.IsCurrentThread(); });
}

bool CVORN::ThreadView::GetThreadState(const STPID& id, std::uint32_t& state) const {
    state = 0;
    return OnThread(id, false, [&state](CGenericThread& thread) {
        state = thread.runState();
        return true;
    });
}

STPID CVORN::ThreadView::MapOSThread(const STPID& id, const STPID& osThread) const {
    return OnLockedThread(
        id, [&osThread](CGenericThread& thread) { return thread.MapOSThread(osThread); });
}

bool CVORN::ThreadView::IsMappedToThread(const STPID& id, const STPID& other) const {
    return OnLockedThread(
        id, [&other](CGenericThread& thread) { return thread.IsMappedToThread(other); });
}

COSInfo CVORN::ThreadView::GetOSInfo(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return COSInfo(thread.GetOSInfo()); });
}

bool CVORN::ThreadView::GetThreadOSData(const STPID& id) const {
    return OnThread(id, false, [](CGenericThread& thread) { return thread.HasOSInfo(); });
}

int CVORN::ThreadView::IsOSAwareThread(const STPID& id, bool& aware) const {
    aware = OSInfoMakesAware(GetOSInfo(id));
    if (!aware) {
        // Looked up under a lock of its own: the thread may have gone since GetOSInfo.
        OnThread(id, [&aware](CGenericThread& thread) { aware = thread.IsOSThread(); });
    }
    return 0;
}

VersionRecord CVORN::ThreadView::GetOSVersion(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetOSVersion(); });
}

bool CVORN::ThreadView::UsesLinuxDebugStub(const STPID& id) const {
    return OnThread(id, false, [](CGenericThread& thread) {
        return thread.HasOSStub() && !IsGdbServerSoftwareThread(thread);
    });
}

bool CVORN::ThreadView::IsGdbServerOSThread(const STPID& id) const {
    return OnLockedThread(id,
                          [](CGenericThread& thread) { return IsGdbServerSoftwareThread(thread); });
}

bool CVORN::ThreadView::IsStubOSThread(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) {
        return IsGdbServerSoftwareThread(thread) && !thread.GetOSInfo().hasStub;
    });
}

// ---- Run-control settings. ----

bool CVORN::ThreadView::GetUseSoftBreaks(const STPID& id, bool& use, bool& changeable) const {
    return OnThread(id, false, [&](CGenericThread& thread) {
        bool canChange = changeable;
        use = thread.GetUseSoftBreaks(canChange);
        changeable = canChange;
        return true;
    });
}

bool CVORN::ThreadView::SetUseSoftBreaks(const STPID& id, bool use) const {
    return OnThread(id, false, [use](CGenericThread& thread) {
        thread.SetUseSoftBreaks(use);
        return true;
    });
}

bool CVORN::ThreadView::GetAutoSoftBreak(const STPID& id, bool& use) const {
    return OnThread(id, false, [&use](CGenericThread& thread) {
        use = thread.GetAutoSoftBreak();
        return true;
    });
}

bool CVORN::ThreadView::SetAutoSoftBreak(const STPID& id, bool use) const {
    return OnThread(id, false, [use](CGenericThread& thread) {
        thread.SetAutoSoftBreak(use);
        return true;
    });
}

bool CVORN::ThreadView::SetExpressionFunctionCallTimeout(const STPID& id,
                                                         std::uint32_t seconds) const {
    return OnThread(id, false, [seconds](CGenericThread& thread) {
        thread.SetExpressionFunctionCallTimeout(seconds);
        return true;
    });
}

void CVORN::ThreadView::OnTargetConnected(const STPID& id) const {
    OnThread(id, [](CGenericThread& thread) { thread.OnTargetConnected(); });
}

bool CVORN::ThreadView::SupportsStatusCallback(const STPID& id) const {
    return OnThread(id, false,
                    [](CGenericThread& thread) { return thread.SupportsStatusCallback(); });
}

std::int32_t CVORN::ThreadView::GetTargetInfoWord(const STPID& id) const {
    return OnThread(id, std::int32_t(0),
                    [](CGenericThread& thread) { return thread.GetTargetInfoWord(); });
}

std::uint32_t CVORN::ThreadView::GetAddressWidthMode(const STPID& id) const {
    // The thread knows its width without its target.
    VornLockHolder lock = facade_->LockRegistryAlone();
    const CGenericThread* thread = facade_->FindThread(id);
    return thread == nullptr ? 0 : thread->addressKind();
}

bool CVORN::ThreadView::GetModeList(const STPID& id, std::uint32_t selector, std::uint32_t& mask,
                                    std::vector<std::uint32_t>& modes) const {
    mask = 0;
    return OnThread(id, false, [&](CGenericThread& thread) {
        modes.clear();
        mask = thread.GetModeList(selector, modes);
        return true;
    });
}

void CVORN::ThreadView::ResetAsserts(const STPID& id) const {
    OnThread(id, [](CGenericThread& thread) { thread.ResetAsserts(); });
}

OverlayHandling CVORN::ThreadView::GetOverlayHandlingMode(const STPID& id) const {
    // Threads without a record of their own read the thread layer's default; an unknown
    // identifier reads the facade's, which handles overlays automatically.
    OverlayHandling unknown;
    unknown.words[10] = 1;
    return OnThread(id, unknown,
                    [](CGenericThread& thread) { return thread.GetOverlayHandling(); });
}

void CVORN::ThreadView::SetOverlayHandlingMode(const STPID& id,
                                               const OverlayHandling& handling) const {
    OnThread(id, [&handling](CGenericThread& thread) { thread.SetOverlayHandling(handling); });
}

// ---- Registers. ----

std::vector<ThreadRegisterEntry> CVORN::ThreadView::GetRegDefs(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) {
        return std::vector<ThreadRegisterEntry>(thread.registerList().Entries());
    });
}

bool CVORN::ThreadView::ReadRegister(const STPID& id, const std::string& name,
                                     integer_variant& value, bool frameRelative) const {
    return OnLockedThread(id, [&](CGenericThread& thread) {
        const RegisterSpecification reg = thread.LookupRegisterByName(name);
        return thread.ReadRegisterInFrame(reg, value, frameRelative, -1);
    });
}

bool CVORN::ThreadView::WriteRegister(const STPID& id, const std::string& name,
                                      const integer_variant& value, bool frameRelative) const {
    return OnLockedThread(id, [&](CGenericThread& thread) {
        const RegisterSpecification reg = thread.LookupRegisterByName(name);
        return thread.WriteRegisterInFrame(reg, value, frameRelative, -1);
    });
}

std::vector<integer_variant>
CVORN::ThreadView::ReadRegisters(const STPID& id, const std::vector<std::string>& names) const {
    return OnLockedThread(id, [&names](CGenericThread& thread) {
        std::vector<std::uint32_t> numbers;
        std::string badNames;
        bool anyBad = false;
        for (const std::string& name : names) {
            const RegisterSpecification reg = thread.LookupRegisterByName(name);
            if (thread.IsValidRegisterIndex(reg.number)) {
                numbers.push_back(reg.number);
                continue;
            }
            if (anyBad) {
                badNames += facade_texts::kRegisterNameSeparator;
            }
            badNames += name;
            anyBad = true;
        }
        if (anyBad) {
            throw Scripting::InvalidArgError(facade_texts::kInvalidRegisterNames + badNames,
                                             facade_texts::kRegisterNamesArgument);
        }
        return thread.ReadRegisters(numbers);
    });
}

TargetAddress CVORN::ThreadView::ReadPC(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) {
        TargetAddress address;
        return thread.ReadPC(address) ? address : TargetAddress();
    });
}

TargetAddress CVORN::ThreadView::GetPC(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) {
        TargetAddress address;
        return thread.GetProgramCounterAddress(address) ? address : TargetAddress();
    });
}

std::uint32_t CVORN::ThreadView::GetABI(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.abi(); });
}

void CVORN::ThreadView::SetABI(const STPID& id, std::uint32_t abi) const {
    OnLockedThread(id, [abi](CGenericThread& thread) { thread.SetABI(abi); });
}

void CVORN::ThreadView::GetISA(const STPID& id, std::string& first, std::string& second) const {
    std::uint32_t words[2] = {0, 0};
    OnLockedThread(id, [&words](CGenericThread& thread) {
        words[0] = thread.GetExecutionMode(0);
        words[1] = thread.GetExecutionMode(1);
    });
    // The texts are made once the registry is unlocked again.
    first = disasm::IsaModeName(words[0]);
    second = disasm::IsaModeName(words[1]);
}

bool CVORN::ThreadView::GetShaderRegBlockSizes(const STPID& id, std::uint32_t& base,
                                               std::uint32_t& stride) const {
    return OnLockedThread(
        id, [&](CGenericThread& thread) { return thread.GetRegisterBankLayout(base, stride); });
}

bool CVORN::ThreadView::GetCommsInfo(const STPID& id, std::uint32_t argument,
                                     std::uint32_t& value) const {
    return OnLockedThread(
        id, [&](CGenericThread& thread) { return thread.GetProcessId(argument, value); });
}

std::uint32_t CVORN::ThreadView::GetProcessorId(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetProcessorId(); });
}

int CVORN::ThreadView::GetProcessorKind(const STPID& id) const {
    return OnThread(id, 0, [](CGenericThread& thread) {
        return static_cast<int>(ProcessorFamilyOf(thread.GetProcessorType()));
    });
}

std::int32_t CVORN::ThreadView::GetHardwareBreakpointCount(const STPID& id,
                                                           std::uint32_t kind) const {
    return OnLockedThread(
        id, [kind](CGenericThread& thread) { return thread.GetHardwareBreakpointCount(kind); });
}

std::string CVORN::ThreadView::GetProcessorName(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetProcessorName(); });
}

std::string CVORN::ThreadView::GetCoreTypeName(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetCoreTypeName(); });
}

std::string CVORN::ThreadView::GetBoardSupportText(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) {
        CGenericTarget* target = thread.target();
        return target == nullptr ? std::string() : target->DescribeBoardSupport();
    });
}

std::vector<std::string> CVORN::ThreadView::GetCacheInfo(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetCacheInfo(); });
}

std::uint32_t CVORN::ThreadView::GetEndian(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) -> std::uint32_t {
        const ProcessorEntry& description = thread.description();
        if (description.cpuInfo) {
            return description.cpuInfo->is_big_endian() ? 1 : 0;
        }
        return description.threadWord != 0 ? 1 : 0;
    });
}

void CVORN::ThreadView::GetInstrSizeInfo(const STPID& id, std::uint32_t& minimum,
                                         std::uint32_t& maximum, std::int32_t& codecId,
                                         std::int32_t& codecRevision) const {
    OnLockedThread(id, [&](CGenericThread& thread) {
        minimum = thread.GetMinInstrSize();
        maximum = thread.GetMaxInstrSize();
        codecId = thread.GetInstructionCodecId();
        codecRevision = thread.GetInstructionCodecRevision();
    });
}

bool CVORN::ThreadView::GetMinMaxInstrSizesAtAddress(const STPID& id, const TargetAddress& address,
                                                     std::uint8_t& smallest,
                                                     std::uint8_t& largest) const {
    return OnThread(id, false, [&](CGenericThread& thread) {
        return thread.GetMinMaxInstrSizesAtAddress(address, smallest, largest);
    });
}

// ---- Memory, caches, TLB and thread contexts. ----

MemoryAccessResults CVORN::ThreadView::ReadMemory(const STPID& id, const TargetAddress& address,
                                                  std::uint64_t size, void* buffer,
                                                  const MemoryAccessOptions& request) const {
    MemoryAccessOptions access = request;
    access.requestFlags = kFacadeAccessKind;
    return OnLockedThread(id, [&](CGenericThread& thread) {
        return thread.ReadMemoryChecked(address, size, buffer, access);
    });
}

MemoryAccessResults CVORN::ThreadView::WriteMemory(const STPID& id, const TargetAddress& address,
                                                   std::uint64_t size, const void* data,
                                                   const MemoryAccessOptions& request) const {
    MemoryAccessOptions access = request;
    access.requestFlags = kFacadeAccessKind;
    return OnLockedThread(id, [&](CGenericThread& thread) {
        return thread.WriteMemoryChecked(address, size, data, access);
    });
}

MemoryAccessResults CVORN::ThreadView::FillMemory(const STPID& id, const TargetAddress& address,
                                                  std::uint64_t size, std::uint32_t fillFlag,
                                                  std::uint32_t value, std::uint32_t mask,
                                                  std::uint32_t memoryType) const {
    return OnLockedThread(id, [&](CGenericThread& thread) {
        return thread.FillMemory(address, size, fillFlag, value, mask, memoryType);
    });
}

bool CVORN::ThreadView::IsMemoryMapEnabled(const STPID& id, bool& enabled,
                                           std::uint32_t memoryType) const {
    return OnLockedThread(
        id, [&](CGenericThread& thread) { return thread.IsMemoryMapEnabled(enabled, memoryType); });
}

bool CVORN::ThreadView::QueryMemoryMap(const STPID& id, const TargetAddress& address,
                                       std::uint64_t length, std::uint8_t* attributes,
                                       std::uint32_t memoryType) const {
    return OnLockedThread(id, [&](CGenericThread& thread) {
        return thread.QueryMemoryMap(memoryType, address, length, attributes);
    });
}

bool CVORN::ThreadView::GetMemoryDetails(const STPID& id, MemoryTypeMap& types) const {
    return OnThread(id, false, [&types](CGenericThread& thread) {
        types = thread.GetMemoryTypes();
        return true;
    });
}

void CVORN::ThreadView::CacheOperation(const STPID& id, std::uint32_t a, std::uint32_t b,
                                       std::uint32_t c, std::uint32_t d, std::uint32_t e) const {
    OnLockedThread(id, [&](CGenericThread& thread) { thread.CacheOperation(a, b, c, d, e); });
}

std::uint32_t CVORN::ThreadView::ReadCache(const STPID& id,
                                           const CGenericThread::CacheSelector& selector,
                                           std::vector<std::uint8_t>& bytes) const {
    return OnLockedThread(
        id, [&](CGenericThread& thread) { return thread.ReadCache(selector, bytes); });
}

void CVORN::ThreadView::BindTC(const STPID& id, std::uint32_t tc, std::uint64_t value) const {
    OnLockedThread(id, [&](CGenericThread& thread) { thread.BindTC(tc, value); });
}

Nail::TlbEntry CVORN::ThreadView::ReadTLB(const STPID& id, std::uint32_t index,
                                          std::uint32_t guest) const {
    return OnLockedThread(id, [&](CGenericThread& thread) { return thread.ReadTLB(index, guest); });
}

void CVORN::ThreadView::WriteTLB(const STPID& id, std::uint32_t index, std::uint32_t guest,
                                 const Nail::TlbEntry& entry) const {
    OnLockedThread(id, [&](CGenericThread& thread) { thread.WriteTLB(index, guest, entry); });
}

std::vector<std::uint32_t> CVORN::ThreadView::GetTCs(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetTCs(); });
}

RegisterSpecification CVORN::ThreadView::DTMAddDataRequest(const STPID& id,
                                                           const std::string& name) const {
    return OnLockedThread(
        id, [name](CGenericThread& thread) { return thread.LookupRegisterByName(name); });
}

// ---- Program files, frames and stop processing. ----

std::vector<STPID> CVORN::ThreadView::GetChildThreadIds(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.ChildThreadIds(); });
}

void CVORN::ThreadView::ResyncThread(const STPID& id) const {
    OnLockedThread(id, [](CGenericThread& thread) { thread.ResynchroniseThreads(); });
}

bool CVORN::ThreadView::GetStopText(const STPID& id, std::string& requestText,
                                    std::string& statusText) const {
    requestText.clear();
    statusText.clear();
    return OnTarget(id.corePart, false, [&](CGenericTarget& target) {
        return run_requests::GetStopStateText(target, id, requestText, statusText);
    });
}

std::vector<CGenericThread::BootMode> CVORN::ThreadView::GetBootModes(const STPID& id) const {
    return OnThread(id, std::vector<CGenericThread::BootMode>(),
                    [](CGenericThread& thread) { return thread.GetBootModes(); });
}

void CVORN::ThreadView::RefreshFrames(const STPID& id) const {
    OnLockedThread(id, [](CGenericThread& thread) { thread.RefreshFrames(); });
}

void CVORN::ThreadView::ResetMemoryCache(const STPID& id) const {
    OnLockedThread(id, [](CGenericThread& thread) { thread.ResetMemoryCache(); });
}

// ---- Internal memory caches. ----

void CVORN::ThreadView::ResetInternalMemoryCaches(const STPID& id) const {
    OnThread(id, [](CGenericThread& thread) { thread.ResetStopAndConnectCaches(); });
}

// ---- Texts, user settings, instruction sets and memory maps. ----

bool CVORN::ThreadView::GetThreadName(const STPID& id, std::uint32_t runStatus,
                                      std::string& text) const {
    text.clear();
    return OnThread(id, false, [&](CGenericThread& thread) {
        text = thread.GetThreadName(runStatus);
        return true;
    });
}

std::string CVORN::ThreadView::GetThreadErrorText(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.ErrorDescription(); });
}

std::string CVORN::ThreadView::GetThreadText(const STPID& id) const {
    return OnLockedThread(
        id, [](CGenericThread& thread) { return std::string(thread.GetThreadText()); });
}

bool CVORN::ThreadView::GetUserSteppingMethod(const STPID& id, std::uint8_t& method,
                                              bool& software) const {
    return OnThread(id, false, [&](CGenericThread& thread) {
        const CGenericTarget* target = thread.target();
        const bool gdbServer = target != nullptr
                                   ? target->IsGdbServerTarget()
                                   : thread.GetProcessorType() == CGenericThread::kGdbServer;
        if (gdbServer || thread.HasOSStub()) {
            method = 0;
            software = false;
            return true;
        }
        bool hardware = false;
        bool softwareStep = false;
        thread.GetSingleStepSupport(hardware, softwareStep);
        method = thread.GetUserSteppingMethod();
        software = softwareStep;
        return true;
    });
}

bool CVORN::ThreadView::SetUserSteppingMethod(const STPID& id, std::uint8_t method) const {
    return OnThread(id, false, [method](CGenericThread& thread) {
        thread.SetUserSteppingMethod(method);
        return true;
    });
}

bool CVORN::ThreadView::SetOutputListenerFlag(const STPID& id, std::uint8_t flag) const {
    return OnThread(id, false, [flag](CGenericThread& thread) {
        thread.SetOutputListenerFlag(flag);
        return true;
    });
}

std::uint32_t CVORN::ThreadView::GetABIs(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetLastISA(); });
}

namespace {

struct PropertyText : boost::static_visitor<std::string> {
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(std::int32_t value) const { return std::to_string(value); }
    std::string operator()(const std::string& value) const { return value; }
};

} // namespace

std::string CVORN::ThreadView::CpuInfo(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) {
        const auto& info = thread.description().cpuInfo;
        if (!info) {
            return std::string();
        }
        std::string text = info->name();
        for (const targets::property& property : info->properties()) {
            text += "\n" + property.first + ": " +
                    boost::apply_visitor(PropertyText(), property.second);
        }
        return text;
    });
}

bool CVORN::ThreadView::GetInstrSizes(const STPID& id, std::vector<std::uint8_t>& sizes) const {
    return OnThread(id, false, [&sizes](CGenericThread& thread) {
        sizes = thread.GetInstrSizes();
        return true;
    });
}

void CVORN::ThreadView::SetISA(const STPID& id, const std::string& first,
                               const std::string& second) const {
    // Both texts are parsed before the lock is taken, so a bad name changes nothing.
    const std::uint32_t firstWord = disasm::ParseIsaFormat(first);
    const std::uint32_t secondWord = disasm::ParseIsaFormat(second);
    OnLockedThread(id,
                   [=](CGenericThread& thread) { thread.SetExecutionMode(firstWord, secondWord); });
}

void CVORN::ThreadView::SetMemoryAccessibility(const STPID& id, std::uint32_t memoryType,
                                               const MemoryAccessRequest& region) const {
    OnLockedThread(id, [&](CGenericThread& thread) {
        thread.GetMemoryMap(memoryType)->SetValidRange(region);
    });
}

MemoryAccessRequests CVORN::ThreadView::GetValidRanges(const STPID& id,
                                                       std::uint32_t memoryType) const {
    return OnLockedThread(id, [memoryType](CGenericThread& thread) {
        return thread.GetMemoryMap(memoryType)->ValidRanges();
    });
}

std::uint32_t CVORN::ThreadView::GetMemoryTypeWord(const STPID& id,
                                                   std::uint32_t memoryType) const {
    return OnThreadOrThrow(id, [memoryType](CGenericThread& thread) {
        const MemoryTypeMap types = thread.GetMemoryTypes();
        const auto found = types.find(memoryType);
        return static_cast<std::uint32_t>(found != types.end()
                                              ? found->second.defaultAccess
                                              : MemoryTypeInfo::Default().defaultAccess);
    });
}
