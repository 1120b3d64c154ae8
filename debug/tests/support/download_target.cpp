#include "debug/tests/support/download_target.h"

#include <boost/make_shared.hpp>

namespace xq_test {

download_thread::download_thread(const STPID& id, const CommsPtr& comms,
                                 const ProcessorEntry& processor, CGenericTarget* target,
                                 CGenericThread* parent)
    : core_thread(id, comms, processor, target, parent) {
    ThreadRegisterEntry pc;
    pc.number = kPC;
    pc.size = 4;
    pc.name = "pc";
    registerList().Add(pc);
    auto server = std::make_unique<recording_file_server>();
    fileServer = server.get();
    SetFileServer(std::move(server));
}

download_thread::~download_thread() {
    WaitForNotifier();
}

void download_thread::WaitForNotifier() {
    if (notifier_.joinable()) {
        notifier_.join();
    }
}

bool download_thread::WriteRegistersByIndex(const RegisterSpecification& reg,
                                            const integer_variant& value) {
    if (reg.number == kPC) {
        pcWrites.push_back(value.to_uint64());
        if (refusePCWrite) {
            return false;
        }
    }
    return core_thread::WriteRegistersByIndex(reg, value);
}

bool download_thread::PrepareForDownLoad(std::uint32_t isaMode) {
    preparedModes.push_back(isaMode);
    return !refusePrepare && core_thread::PrepareForDownLoad(isaMode);
}

bool download_thread::TargetSideLoad(const std::string& path, const std::string& commandLine,
                                     bool writes, bool secondOption, CProgressEx&) {
    targetLoads.push_back({path, commandLine, writes, secondOption});
    if (!acceptTargetLoad) {
        return false;
    }
    if (notifier_.joinable()) {
        notifier_.join();
    }
    std::vector<std::pair<STPID, std::uint32_t>> sent = answers;
    for (auto& answer : sent) {
        if (answer.first.IsEmpty()) {
            answer.first = id();
        }
    }
    CGenericTarget* owner = target();
    notifier_ = std::thread([owner, sent] {
        for (const auto& answer : sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            owner->NotifyApplication(answer.first, answer.second, nullptr);
        }
    });
    return true;
}

std::string download_thread::CheckDownLoadSection(const DownLoadSectionCheck& section) {
    const bool odd = warnAbout == "*" || (!warnAbout.empty() && section.name == warnAbout);
    return odd ? "odd element " + section.name : "";
}

std::string download_thread::AddProgramSection(const ProgramSection& section) {
    const std::string warning = core_thread::AddProgramSection(section);
    return section.name == keepWarnAbout ? warning + "kept " + section.name : warning;
}

void download_thread::OnMemoryWritten(const TargetAddress& address, std::uint64_t size,
                                      const MemoryAccessDescriptor& memoryType, const void* data) {
    {
        std::lock_guard<std::mutex> lock(writersMutex_);
        writers.push_back(std::this_thread::get_id());
    }
    ++writesStarted;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (holdWrites && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (writeDelay.count() != 0) {
        std::this_thread::sleep_for(writeDelay);
    }
    core_thread::OnMemoryWritten(address, size, memoryType, data);
}

download_models::download_models()
    : mips32_(thread_factory::ThreadModel::mips32,
              [this](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                     CGenericTarget* target, zel::logger&, CGenericThread* parent) {
                  std::unique_ptr<download_thread> thread(
                      new download_thread(id, comms, processor, target, parent));
                  made.push_back(thread.get());
                  return std::unique_ptr<CGenericThread>(std::move(thread));
              }) {}

download_target::download_target(const STPIDCore& id, const ConnectedCore& core,
                                 const CommsPtr& comms, FileServerSettings* settings,
                                 zel::logger& logger)
    : CGenericTarget(id, core, comms, settings, logger) {}

bool download_target::SetStopState(const STPID& id, std::int32_t kind, const TargetAddress& address,
                                   const std::string& text, std::int32_t value) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back({id, kind, address, std::this_thread::get_id()});
    }
    return CGenericTarget::SetStopState(id, kind, address, text, value);
}

bool download_target::ResetForLoad(bool hard, bool withoutSymbols) {
    resets.push_back(hard);
    return !refuseReset && CGenericTarget::ResetForLoad(hard, withoutSymbols);
}

std::vector<download_target::posted> download_target::StopStates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
}

std::vector<std::int32_t> download_target::StopKinds() const {
    std::vector<std::int32_t> kinds;
    for (const posted& p : StopStates()) {
        kinds.push_back(p.kind);
    }
    return kinds;
}

download_bench::download_bench()
    : comms(boost::make_shared<model_comms>()), core(kTestProbe, 0, 1),
      target(core, MipsCore({0}), comms, &shared, logger), thread(*models.made.at(0)),
      breakpoints(std::make_shared<BreakpointManager>()) {
    target.SetBreakpointManager(breakpoints);
}

} // namespace xq_test
