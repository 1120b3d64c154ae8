// The handler's InitialiseData: what a debugger front end needs to know about the current target
// when it attaches, gathered in one call as a list of keys and a list of their values.

#include "debug/facade/vorn.h"
#include "disasm/isa_mode_text.h"
#include "library/processor_type_codes.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"
#include "targets/cpu_info.h"

#include <boost/algorithm/string/predicate.hpp>

namespace Scripting {

namespace {

constexpr std::uint32_t korva_family = 3;
constexpr std::uint32_t jov_family = 4;
constexpr std::uint32_t mips_family = 5;
constexpr std::uint32_t big_endian = 1;

const char* const initial_data_keys[] = {"startup_options",
                                         "cpu_info",
                                         "endian",
                                         "uses_linux_debug_stub",
                                         "has_statistical_profiler",
                                         "instr_sizes",
                                         "supported_isa_modes",
                                         "known_areas_isa_mode",
                                         "unknown_areas_isa_mode",
                                         "breakpoint_configuration",
                                         "supported_breakpoint_mechanisms",
                                         "supported_breakpoint_access_sizes",
                                         "stepping_methods",
                                         "program_file",
                                         "diagnostic_file_list"};

const char* const pc_sampling_entry = "pc_sampling";
const char* const pc_sampling_not_bool = "CPU information entry pc_sampling holds no bool";

// The instruction-set modes of a processor family, led by "auto".
std::vector<std::uint32_t> FamilyIsaModes(std::uint32_t family) {
    using namespace disasm;
    switch (family) {
    case mips_family:
        return {IsaAuto,          IsaMips32,    IsaMips32R6,    IsaMips64,
                IsaMips64R6,      IsaMicroMips, IsaMicroMipsR6, IsaMicroMips64,
                IsaMicroMips64R6, IsaMips16,    IsaMips16e2};
    case korva_family:
        return {IsaAuto, IsaKorva2};
    case jov_family:
        return {IsaAuto, IsaJov};
    default:
        return {IsaAuto};
    }
}

Any IsaModeNames(const std::vector<std::uint32_t>& modes) {
    std::vector<std::string> names;
    for (std::uint32_t mode : modes) {
        std::string name = disasm::IsaModeName(mode);
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    return Any(names);
}

} // namespace

Any Handler::InitialiseData() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);

    std::uint32_t family = 0;
    bool pcSampling = false;
    {
        auto held = registry_->threadView.LockThread(target).Acquire();
        family = ProcessorFamilyOf(held->GetProcessorType());
        const auto& cpuInfo = held->description().cpuInfo;
        if (family == mips_family && cpuInfo) {
            for (const targets::property& entry : cpuInfo->properties()) {
                if (boost::iequals(entry.first, pc_sampling_entry)) {
                    const bool* flag = boost::get<bool>(&entry.second);
                    if (flag == nullptr) {
                        ThrowError(pc_sampling_not_bool);
                    }
                    pcSampling = *flag;
                    break;
                }
            }
        }
    }

    std::vector<Any> values;
    values.push_back(GetStartupOptions());
    values.push_back(CpuInfo());
    values.push_back(Any(registry_->threadView.GetEndian(target) == big_endian));
    values.push_back(Any(UsesLinuxDebugStub()));
    values.push_back(Any(family == korva_family || (family == mips_family && pcSampling)));
    std::vector<std::uint8_t> sizes;
    registry_->threadView.GetInstrSizes(target, sizes);
    values.push_back(Any(std::vector<std::uint32_t>(sizes.begin(), sizes.end())));
    values.push_back(IsaModeNames(FamilyIsaModes(family)));
    std::string knownAreas;
    std::string unknownAreas;
    registry_->threadView.GetISA(target, knownAreas, unknownAreas);
    values.push_back(Any(knownAreas));
    values.push_back(Any(unknownAreas));
    values.push_back(BreakpointConfiguration(target));
    values.push_back(SupportedBreakpoints(target));
    // The breakpoint layer reports no watch access sizes yet: no size for any access type.
    values.push_back(Any(std::vector<Any>(5, Any::FromUInt32(0))));
    values.push_back(GetSteppingMethods());
    values.push_back(Any(GetProgramFileName()));
    values.push_back(GetDiagnosticFileList());

    const std::vector<std::string> keys(std::begin(initial_data_keys), std::end(initial_data_keys));
    return Any(std::vector<Any>{Any(keys), Any(values)});
}

} // namespace Scripting
