// The handler's InitialiseData: what a debugger front end needs to know about the current target
// when it attaches, gathered in one call as a list of keys and a list of their values.

#include "debug/facade/vorn.h"
#include "library/processor_type_codes.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"
#include "targets/cpu_info.h"

#include <boost/algorithm/string/predicate.hpp>

namespace Scripting {

namespace {

constexpr std::uint32_t korva_family = 3;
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
    values.push_back(Any::FromBool(registry_->threadView.GetEndian(target) == big_endian));
    values.push_back(Any::FromBool(UsesLinuxDebugStub()));
    values.push_back(
        Any::FromBool(family == korva_family || (family == mips_family && pcSampling)));
    // The values that have a method of their own are that method's answer, so that both always
    // agree.
    values.push_back(GetInstrSizes());
    values.push_back(GetISAs());
    const Any isa = GetISA();
    values.push_back(isa.get_element(0));
    values.push_back(isa.get_element(1));
    values.push_back(BreakpointConfiguration(target));
    values.push_back(SupportedBreakpoints(target));
    values.push_back(GetWatchBreakpointSupportedAccessSizes());
    values.push_back(GetSteppingMethods());
    values.push_back(Any::FromString(GetProgramFileName()));
    values.push_back(GetDiagnosticFileList());

    const std::vector<std::string> keys(std::begin(initial_data_keys), std::end(initial_data_keys));
    return MakeTuple(keys, values);
}

} // namespace Scripting
