#include "debug/targets/target.h"

#include "bsp/packages/memory_sections.h"
#include "bsp/packages/ziz_context.h"
#include "debug/comms/remote_comms.h"
#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_type_info.h"
#include "debug/osaware/linux_comms.h"
#include "debug/targets/symbol_name_matching.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"
#include "library/package_locations.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "targets/cpu_info.h"

#include <boost/variant/static_visitor.hpp>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

const std::uint32_t kMips32 = 0x2000;
const std::uint32_t kMips64 = 0x2001;
const std::uint32_t kCoherenceManager = 0x2002;

const char* const kNoProcessors = "The core has no hardware threads";
const char* const kNoCpuConfiguration = "No CPU configuration available for ";
const char* const kCpuConfigurationFor = "CPU configuration for ";
const char* const kMemoryTypeDescription = "mem:\n%s\n0x%x\n";

std::uint32_t FirstProcessorType(const ConnectedCore& core) {
    return core.processors.empty() ? 0 : core.processors.front().processorType;
}

class SettingText : public boost::static_visitor<std::string> {
public:
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(std::int32_t value) const {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", static_cast<std::uint32_t>(value));
        return text;
    }
    std::string operator()(const std::string& value) const { return value; }
};

// Passes a load's messages on to a logger; the load always goes on.
class LoggerProgress : public zel::progress {
public:
    explicit LoggerProgress(zel::logger& logger) : logger(logger) {}
    bool should_continue() const override { return true; }
    int level() const override { return logger.level(); }
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        logger.log(level, tag, text);
    }

private:
    zel::logger& logger;
};

} // namespace

bool ConnectedCore::IsMips32() const {
    return FirstProcessorType(*this) == kMips32;
}

bool ConnectedCore::IsCoherenceManager() const {
    return FirstProcessorType(*this) == kCoherenceManager;
}

ProcessorEntry ConnectedCore::NewProcessor() const {
    ProcessorEntry processor;
    processor.options = options;
    processor.socIndex = socIndex;
    processor.coreIndex = index;
    processor.index = static_cast<std::uint32_t>(processors.size());
    return processor;
}

ConnectedCore ConnectedCore::PlainCopy() const {
    ConnectedCore copy;
    static_cast<DescriptionHead&>(copy) = *this;
    copy.headName = headName;
    copy.socIndex = socIndex;
    copy.socArgument = socArgument;
    copy.index = index;
    copy.coreInfo = coreInfo;
    return copy;
}

void LogCpuConfiguration(zel::logger& logger, const std::string& processorName,
                         const targets::cpu_info& cpuInfo) {
    const targets::property_list settings = cpuInfo.properties();
    if (settings.empty()) {
        logger.log(zel::log_level::info, std::string(), kNoCpuConfiguration + processorName);
        return;
    }
    logger.log(zel::log_level::info, std::string(), kCpuConfigurationFor + processorName + " :");
    for (const targets::property& setting : settings) {
        logger.log(zel::log_level::info, std::string(),
                   "  " + setting.first + " = " +
                       boost::apply_visitor(SettingText(), setting.second));
    }
    logger.log(zel::log_level::info, std::string(), "\n");
}

CGenericTarget::CGenericTarget(const STPIDCore& id, const ConnectedCore& core,
                               const CommsPtr& comms, FileServerSettings* sharedSettings,
                               zel::logger& logger, TargetLookup* registry,
                               const BoardSupportFiles* boardFiles,
                               const TargetEnvironment* environment)
    : id_(id), comms_(comms), registry_(registry), logger_(&logger),
      fileServerSettings_(sharedSettings), sharedLibrarySettings_(sharedSettings),
      sharedSettings_(sharedSettings), core_(core) {
    const SocTargets* soc = environment ? environment->soc : nullptr;
    if (environment) {
        notifier_ = environment->notifier;
        programFiles_ = environment->programFiles;
        allMemory_ = environment->allMemory;
    }
    symbolTable_.reset(new CIOSymbolTable(RegisterSetOf(FirstProcessorType(core_)),
                                          MakeObjectFile(GetAddressClass()), nullptr));
    if (soc) {
        breakpointList_.SetManager(std::make_shared<BreakpointManager>(soc->breakpointIndices));
        // All MIPS32 cores of a SoC see one breakpoint manager, and so do the cores of a SoC
        // served as 64-bit MIPS threads (a coherent system of cores without MT): they see one
        // memory, where a breakpoint one plants the others must see.
        const CGenericTarget* first = soc->targets.empty() ? nullptr : soc->targets.front();
        const std::uint32_t type = FirstProcessorType(core_);
        if (first && (type == kMips32 || type == kMips64) &&
            FirstProcessorType(first->core()) == type) {
            breakpointList_.SetManager(first->GetBreakpointManager());
        }
    }
    try {
        if (core_.processors.empty()) {
            throw std::runtime_error(kNoProcessors);
        }
        for (const ProcessorEntry& processor : core_.processors) {
            CreateThreads(processor, logger);
        }
        CGenericThread& first = *threads_.front();
        const std::string processorName = first.GetThreadTypeName();
        LogCpuConfiguration(logger, processorName, *first.description().cpuInfo);
        if (boardFiles) {
            TargetCoreRecord record;
            record.socIndex = static_cast<std::uint32_t>(core_.socIndex);
            record.coreIndex = static_cast<std::uint32_t>(core_.index);
            record.selectSocByIndex = true;
            boardSupport_.reset(new bsp::ZizContext(boardFiles->fileSystem, processorName, record,
                                                    0, BoardSupportFileName(),
                                                    boardFiles->searchDirectories));
            if (!core_.IsCoherenceManager()) {
                LoggerProgress progress(logger);
                ReloadBoardSupport(progress);
            }
        }
    } catch (const std::runtime_error& error) {
        logger.log(zel::log_level::warning, std::string(), error.what());
        throw;
    }
}

CGenericTarget::~CGenericTarget() {
    // The collector's source reads a thread of this core: it ends before the threads go.
    StopTraceDataCollector();
    // The breakpoint manager may outlive the target (the cores of a SoC can share one), so what
    // it keeps of each thread goes while the thread still exists, children first.
    for (auto thread = threads_.rbegin(); thread != threads_.rend(); ++thread) {
        try {
            breakpointList_.ForgetThread(**thread);
        } catch (const std::exception& error) {
            // A target that cannot be reached any more keeps the op-codes.
            logger_->log(zel::log_level::warning, std::string(), error.what());
        }
    }
    // What the stub told of this core's threads goes with it: a later connection to the same
    // stub hears of them again.
    xq::debug::ForgetLinuxThreadsOf(id_);
}

std::uint32_t CGenericTarget::GetAddressClass() const {
    return FirstProcessorType(core_) == kMips64 ? 2 : 1;
}

std::vector<STPID> CGenericTarget::GetHardwareThreadIds() const {
    std::vector<STPID> ids;
    for (const auto& thread : threads_) {
        if (!thread->id().NamesThread()) {
            ids.push_back(thread->id());
        }
    }
    return ids;
}

bool CGenericTarget::IsOSThreadEvent(const STPID& threadId, std::uint32_t code) {
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 8:
        break;
    default:
        return false;
    }
    CGenericThread* thread = FindThread(threadId);
    if (!thread) {
        return false;
    }
    const COSInfo info = thread->osInfo();
    return (info.osKind >= COSInfo::kFirstRTOS && info.osKind <= COSInfo::kLastRTOS) ||
           info.osKind == COSInfo::kThreadContext;
}

bool CGenericTarget::SetAllStopMode(bool allStop) {
    allStopMode_ = allStop;
    bool answer = true;
    for (const auto& thread : threads_) {
        answer = thread->SetAllStopMode(allStop);
    }
    return answer;
}

bool CGenericTarget::IsGdbServerTarget() const {
    return core_.probe.type == VrellSerialNum::GdbServer;
}

bool CGenericTarget::IsLinuxRemoteTarget() const {
    return dynamic_cast<const LinuxRemoteComms*>(comms_.get()) != nullptr;
}

zel::logger& CGenericTarget::GetLogger() const {
    zel::logger* registryLogger = registry_ ? registry_->Logger() : nullptr;
    return registryLogger ? *registryLogger : *logger_;
}

void CGenericTarget::NotifyBreakpointManager(const std::vector<STPID>& ids, std::uint32_t code,
                                             const BreakpointNotice& info) {
    if (notifier_) {
        notifier_->NotifyBreakpointManager(*this, ids, code, info);
    }
}

void CGenericTarget::MapAllMemory() {
    for (const auto& thread : threads_) {
        thread->GetMemoryMap(0)->AllowAll();
        // Refusals the caches kept under the narrower map no longer hold.
        thread->ResetMemoryCache();
    }
}

std::string CGenericTarget::BoardSupportFileName() const {
    // Without a file of its own the core takes the one chosen for its probe, if any.
    return core_.headName.empty() ? CurrentZIZFile(core_.probe) : core_.headName;
}

namespace {

// The memory-map part of the description: each memory type of the thread with the board
// support's blocks of that type.
void AppendMemoryMapDescription(CGenericThread& thread, const bsp::ZizContext* support,
                                std::string& text) {
    for (const auto& entry : thread.GetMemoryTypes()) {
        char heading[256];
        std::snprintf(heading, sizeof heading, kMemoryTypeDescription, entry.second.name.c_str(),
                      static_cast<unsigned>(entry.second.id));
        text += heading;
        if (support) {
            text += bsp::DescribeMemoryType(*support, static_cast<std::uint32_t>(entry.second.id));
        }
    }
}

} // namespace

std::string CGenericTarget::DescribeBoardSupport() {
    if (core_.probe.type == VrellSerialNum::GdbServer) {
        return std::string();
    }
    const bsp::ZizContext* support = boardSupport_.get();
    const std::vector<std::string> files =
        support ? support->GetLoadedFileNames() : std::vector<std::string>();
    std::string text;
    if (threads_.empty()) {
        text = support ? support->coreName : std::string();
    } else {
        text = threads_.front()->GetCoreTypeName() + "\n";
    }
    // The description file the core's board support came from, then any it drew in.
    std::string descriptionFile;
    const bool described = support && !support->socName.empty();
    if (described) {
        descriptionFile = files.empty() ? std::string() : files.front();
        text += descriptionFile;
    }
    text += "\n";
    auto rest = files.begin();
    if (described && rest != files.end() && *rest == descriptionFile) {
        ++rest;
    }
    for (auto file = rest; file != files.end(); ++file) {
        text += (file == rest ? "" : "\n") + *file;
    }
    text += "\n";
    if (!threads_.empty()) {
        AppendMemoryMapDescription(*threads_.front(), support, text);
    }
    return text;
}

void CGenericTarget::UseTargetSpecificFileServer(bool own) {
    fileServerSettings_ = own ? &ownSettings_ : sharedSettings_;
}

void CGenericTarget::UseTargetSpecificSharedLibraryPaths(bool own) {
    sharedLibrarySettings_ = own ? &ownSettings_ : sharedSettings_;
}

bool CGenericTarget::ReloadBoardSupport(zel::progress& progress) {
    // A gdbserver describes its own target; there is no board to load.
    if (!boardSupport_ || core_.probe.type == VrellSerialNum::GdbServer) {
        return false;
    }
    boardSupport_->zizFile = BoardSupportFileName();
    const bool loaded = boardSupport_->Load(progress);
    // The new table is in place before the old one goes, so the table is never missing.
    // The table shares the documents its processor lies in, so that nothing it answers can
    // outlive them.
    std::vector<boost::shared_ptr<const void>> documents;
    for (const bsp::LoadedFile& file : boardSupport_->loadedFiles) {
        documents.push_back(file.doc);
    }
    std::unique_ptr<CIOSymbolTable> rebuilt(new CIOSymbolTable(
        RegisterSetOf(FirstProcessorType(core_)), MakeObjectFile(GetAddressClass()),
        boardSupport_->GetProcessor(), std::move(documents)));
    symbolTable_.swap(rebuilt);
    for (const auto& thread : threads_) {
        thread->TakeUpBoardSupport(*boardSupport_, progress);
        // The board's breakpoint settings reach each thread's own rules.
        thread->LoadBreakpointSettings(boardSupport_.get());
    }
    // The board's memory map does not narrow a probe connected with all memory accessible.
    if (allMemory_) {
        MapAllMemory();
    }
    return loaded;
}

std::shared_ptr<CObjFileMux> CGenericTarget::MakeObjectFile(std::uint32_t addressClass) {
    // A core made without the facade keeps its program files to itself.
    if (!programFiles_ && !ownProgramFiles_)
        ownProgramFiles_ = std::make_unique<CObjFileManagerImpl>(symbols::DwarfTableMaker());
    return (programFiles_ ? programFiles_ : ownProgramFiles_.get())->MakeMux(addressClass, 0);
}

std::vector<std::vector<std::string>>
CGenericTarget::GetMatchingHardwareItems(const std::string& pattern) const {
    // The matcher picks the names of the register table that the pattern matches; the table
    // answers the paths of the items of each name.
    std::vector<std::vector<std::string>> matches;
    const std::vector<const char*> names = symbolTable_->AllNames();
    std::vector<const char*> found;
    for (const char* name :
         SymbolMatchingHelpers::MatchNames(names, pattern.c_str(), found, nullptr)) {
        std::vector<std::vector<std::string>> paths;
        symbolTable_->MatchingItemPaths(name, paths);
        matches.insert(matches.end(), paths.begin(), paths.end());
    }
    return matches;
}

bool CGenericTarget::ZIZFilesChanged() const {
    return boardSupport_ && boardSupport_->HaveFilesChanged();
}

void CGenericTarget::ResetZIZFilesChanged() {
    if (boardSupport_) {
        boardSupport_->ResetFilesChanged();
    }
}
