// The handler's program-file operations: loading a program or its symbols onto the current
// target, unloading them, and what is known of the program file loaded or of one on disk.

#include "debug/facade/vorn.h"
#include "debug/threads/program_file_context.h"
#include "foundation/os/file_system.h"
#include "foundation/text/strings.h"
#include "objfile/program_file_factory.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/loading/program_file_information.h"
#include "scripting/operations/loading/program_load_options.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace Scripting {

namespace {

const char* const unable_to_open_file = "Unable to open file ";
const char* const unsupported_startup_option_format = "Unsupported start-up option 0x%08x";
const char* const load_program_file_ex = "LoadProgramFileEx";
// The run-control requests around a load.
constexpr std::int32_t run_control_stop = 4;
constexpr std::int32_t run_control_run = 6;
constexpr std::int32_t run_control_run_to = 8;

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ForwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

void Handler::CheckInputFile(std::string& path, const std::string& argumentName) {
    std::replace(path.begin(), path.end(), '\\', '/');
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        throw InvalidArgError(unable_to_open_file + path, argumentName);
    }
}

STPID Handler::ConnectedCurrentTarget(std::unique_ptr<CVORN::ScopedConnection>& connection) {
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    ConnectOrRaise(connection, target);
    return target;
}

void Handler::LoadProgramFile(const std::string& path) {
    LoadProgramFile(path, true, std::string());
}

void Handler::LoadProgramFile(const std::string& path, bool progress) {
    LoadProgramFile(path, progress, std::string());
}

void Handler::LoadProgramFile(const std::string& path, bool progress,
                              const std::string& commandLine) {
    BeginCall();
    // A bool names no script object: this form reports no progress.
    LoadProgramFileEx(path, true, 0, Any::FromBool(progress), commandLine, Any());
}

void Handler::LoadProgramFileEx(const std::string& path, bool second, std::int32_t options) {
    LoadProgramFileEx(path, second, options, Any::FromBool(true), std::string(), Any());
}

void Handler::LoadProgramFileEx(const std::string& path, bool second, std::int32_t options,
                                const Any& progress) {
    LoadProgramFileEx(path, second, options, progress, std::string(), Any());
}

void Handler::LoadProgramFileEx(const std::string& path, bool second, std::int32_t options,
                                const Any& progress, const std::string& commandLine) {
    LoadProgramFileEx(path, second, options, progress, commandLine, Any());
}

void Handler::LoadProgramFileEx(const std::string& path, bool second, std::int32_t options,
                                const Any& progress, const std::string& commandLine,
                                const Any& startAddress) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    std::string file = path;
    CheckInputFile(file, "Filename");

    const auto optionBits = static_cast<std::uint32_t>(options);
    std::uint32_t flags = ProgramLoadFlags(optionBits);
    const std::uint32_t startup = optionBits & load_option_startup_mask;
    if (startup != 0) {
        const std::vector<CGenericThread::BootMode> offered =
            registry_->threadView.GetBootModes(target);
        const bool known = std::any_of(
            offered.begin(), offered.end(),
            [startup](const CGenericThread::BootMode& mode) { return mode.value == startup; });
        if (!known) {
            throw InvalidArgError(zel::format_text(unsupported_startup_option_format, startup),
                                  load_program_file_ex);
        }
        flags |= startup;
    }

    const std::string absolute = file_ops::absolute_path(file, '/');
    const boost::shared_ptr<zel::bin_progress> reporter = MakeBinProgress(this, progress);
    // A running target is stopped before anything is written to it; a failed load leaves it so.
    if ((optionBits & load_option_stop_first) != 0 && QueryRunning(target, false)) {
        ExecuteRunControl(target, run_control_stop, TargetAddress(), std::string(), false);
    }
    const STPID loaded = environment_->LoadProgramFile(absolute, flags | load_flags_always, second,
                                                       commandLine, *reporter, *reporter);
    ThrowDeferredException();
    if (!startAddress.empty()) {
        ExecuteRunControl(loaded, run_control_run_to, ToAddressValue(startAddress, loaded),
                          std::string(), false);
    } else if ((optionBits & load_option_run_after) != 0) {
        ExecuteRunControl(loaded, run_control_run, TargetAddress(), std::string(), false);
    }
}

void Handler::LoadProgramFileSymbolsAtAddress(const std::string& path, const Any& address) {
    LoadProgramFileSymbolsAtAddress(path, address, Any::FromBool(true));
}

void Handler::LoadProgramFileSymbolsAtAddress(const std::string& path, const Any& address,
                                              const Any& progress) {
    BeginCall();
    std::unique_ptr<CVORN::ScopedConnection> connection;
    const STPID target = ConnectedCurrentTarget(connection);
    std::string file = path;
    CheckInputFile(file, "Filename");
    const TargetAddress at = ToAddressValue(address, target);
    const std::string absolute = file_ops::absolute_path(file, '/');
    const boost::shared_ptr<zel::bin_progress> reporter =
        MakeBinProgressFromProgress(this, progress);
    environment_->LoadProgramFileSymbols(absolute, at, *reporter);
    ThrowDeferredException();
}

void Handler::UnloadProgramFileSymbols(const std::string& path) {
    BeginCall();
    ValidateTarget(CurrentTarget());
    // The file must still be on disk; its name is passed as the check left it.
    std::string file = path;
    CheckInputFile(file, "Filename");
    environment_->UnloadProgramFileSymbols(file);
}

void Handler::UnloadProgramFileInfo() {
    BeginCall();
    ValidateTarget(CurrentTarget());
    environment_->UnloadProgramFileInfo();
}

Any Handler::ProgramFileInfo(const std::string& path) {
    const ProgramFileInformation information =
        ReadProgramFileInformation(registry_->programFiles(), path);
    return Any(std::vector<std::uint32_t>{information.processorKind,
                                          information.architectureVariant, information.abi,
                                          static_cast<std::uint32_t>(information.entryPoint),
                                          information.byteOrder, information.operatingSystem});
}

::ProgramFile* Handler::GetProgramFile() {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    ProgramFileContext* container = registry_->threadView.GetProgramFileContext(target.CoreId());
    if (container == nullptr || container->ProgramFileName().empty()) {
        return nullptr;
    }
    return MakeProgramFileObject(container->ProgramFile());
}

std::string Handler::GetProgramFileName() {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    ProgramFileContext* container = registry_->threadView.GetProgramFileContext(target.CoreId());
    return container == nullptr ? std::string() : container->ProgramFileName();
}

bool Handler::IsSameProgramFile(const std::string& path) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    ProgramFileContext* container = registry_->threadView.GetProgramFileContext(target.CoreId());
    if (container == nullptr) {
        return false;
    }
    const std::string loaded = container->ProgramFileName();
    // Not made absolute: a relative path never names the loaded file.
    return !loaded.empty() && SameTextIgnoringCase(ForwardSlashes(path), loaded) &&
           ProgramFileTimeStamp(path) == container->programFileTime;
}

} // namespace Scripting
