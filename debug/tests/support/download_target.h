#pragma once

// A target of the program-load tests: one MIPS32 core of one hardware thread on a model comms,
// whose memory is the comms' memory. The thread records what a load asks of it (PC writes,
// instruction-set modes, command lines, loaded notifications, target-side loads), can be made
// to load programs itself and answers such a load with the target's notification; the target
// records every stop state posted to it. Faults are injected on request.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/memory/memory_translators.h"
#include "debug/targets/target.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/no_file_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xq_test {

// A file server that keeps the command lines it was given.
class recording_file_server : public NoFileServer {
public:
    recording_file_server() : NoFileServer(nullptr) {}
    std::string SetCommandLine(const std::string& commandLine) override {
        commandLines.push_back(commandLine);
        return refusal;
    }
    std::vector<std::string> commandLines;
    // What the server answers; empty: accepted.
    std::string refusal;
};

class download_thread : public core_thread {
public:
    static constexpr std::uint32_t kPC = 37;

    download_thread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                    CGenericTarget* target, CGenericThread* parent);
    ~download_thread() override;

    RegisterSpecification GetPCRegister() override { return RegisterSpecification{kPC, 0, 0}; }
    bool WriteRegistersByIndex(const RegisterSpecification& reg,
                               const integer_variant& value) override;
    bool LoadsProgramsItself() override { return loadsItself; }
    bool PrepareForDownLoad(std::uint32_t isaMode) override;
    bool TargetSideLoad(const std::string& path, const std::string& commandLine, bool writes,
                        bool secondOption, CProgressEx& progress) override;
    void OnProgramLoadStarting() override { loadSteps.push_back("starting"); }
    void OnProgramLoaded() override {
        ++programLoaded;
        loadSteps.push_back("loaded");
    }
    void OnProgramLoadFailed() override { loadSteps.push_back("failed"); }
    void ProgramFileChanged() override {
        ++programFileChanges;
        loadSteps.push_back("reloaded");
    }
    void SetIsaMode(std::uint32_t isaCode) override { isaModes.push_back(isaCode); }
    std::string CheckDownLoadSection(const DownLoadSectionCheck& section) override;
    std::string AddProgramSection(const ProgramSection& section) override;
    void OnMemoryWritten(const TargetAddress& address, std::uint64_t size,
                         const MemoryAccessDescriptor& memoryType, const void* data) override;
    // The break op-code software breakpoints plant; none by default.
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress&,
                                                       std::uint32_t) override {
        return breakOpcode;
    }
    std::int32_t GetBreakpointInstructionSize(const TargetAddress&) override {
        return static_cast<std::int32_t>(breakOpcode.size());
    }
    bool IsBreakpointInstructionAt(const TargetAddress&,
                                   const std::vector<std::uint8_t>& bytes) override {
        return !breakOpcode.empty() && bytes == breakOpcode;
    }
    bool CanWriteSoftwareBreakpoint(const TargetAddress&) override { return !breakOpcode.empty(); }
    std::vector<std::uint8_t> breakOpcode;
    // The thread keeps an OS-feature record of its own, which SetOverlayHandling changes.
    void UseOwnOSFeatures() { MakeOwnOverlayHandling(); }
    // The file-server functions and the bytes written over them; none by default.
    std::vector<FileServerFunction> FileServerFunctions() override { return fileServerFunctions; }
    std::vector<std::uint8_t> FileServerPatch(const TargetAddress&) override {
        return fileServerPatch;
    }
    std::vector<FileServerFunction> fileServerFunctions;
    std::vector<std::uint8_t> fileServerPatch;
    // The thread's memory translator: the plain one unless a test gives another.
    MemoryTranslator& GetMemoryTranslator() override {
        return memoryTranslator != nullptr ? *memoryTranslator : core_thread::GetMemoryTranslator();
    }
    MemoryTranslator* memoryTranslator = nullptr;

    // --- What the load asked. ---
    std::vector<std::uint64_t> pcWrites;
    std::vector<std::uint32_t> preparedModes;
    std::vector<std::uint32_t> isaModes;
    int programLoaded = 0;
    int programFileChanges = 0;
    // What the thread heard of each load, in order: "starting", "reloaded", "loaded", "failed".
    std::vector<std::string> loadSteps;
    struct target_load {
        std::string path;
        std::string commandLine;
        bool writes = false;
        bool secondOption = false;
    };
    std::vector<target_load> targetLoads;
    // The threads that wrote memory (the worker, or the caller of a synchronous load); read
    // once the load is over.
    std::vector<std::thread::id> writers;
    std::atomic<int> writesStarted{0};
    // Waits for the target's answers to a target-side load to have been sent.
    void WaitForNotifier();
    recording_file_server* fileServer = nullptr;

    // --- Behaviour and faults. ---
    bool loadsItself = false;
    // A target-side load is accepted, and the target then sends these notification kinds about
    // the given identifiers (the thread's own when empty) from a thread of its own.
    bool acceptTargetLoad = true;
    std::vector<std::pair<STPID, std::uint32_t>> answers;
    bool refusePrepare = false;
    bool refusePCWrite = false;
    // The section check warns about the named section ("*": about every section and segment).
    std::string warnAbout;
    // The section list warns about the named program section when it is handed it.
    std::string keepWarnAbout;
    // Each memory write takes this long; while holdWrites is set (for at most five seconds),
    // the first write is held, so that the caller goes on while the worker is still writing.
    std::chrono::milliseconds writeDelay{0};
    std::atomic<bool> holdWrites{false};

private:
    std::mutex writersMutex_;
    std::thread notifier_;
};

// Registers download_thread for the MIPS32 processor type while it lives.
class download_models {
public:
    download_models();
    std::vector<download_thread*> made;

private:
    thread_factory::ScopedModel mips32_;
};

class download_target : public CGenericTarget {
public:
    download_target(const STPIDCore& id, const ConnectedCore& core, const CommsPtr& comms,
                    FileServerSettings* settings, zel::logger& logger);
    bool SetStopState(const STPID& id, std::int32_t kind, const TargetAddress& address,
                      const std::string& text, std::int32_t value) override;
    bool ResetForLoad(bool hard, bool withoutSymbols) override;

    struct posted {
        STPID id;
        std::int32_t kind = 0;
        TargetAddress address;
        std::thread::id from;
    };
    std::vector<posted> StopStates() const;
    std::vector<std::int32_t> StopKinds() const;
    std::vector<bool> resets; // hard or not, per reset
    bool refuseReset = false;

private:
    mutable std::mutex mutex_;
    std::vector<posted> posted_;
};

// The whole stand-in: models, comms, logger and the target with its one thread.
struct download_bench {
    download_bench();
    download_models models;
    boost::shared_ptr<model_comms> comms;
    FileServerSettings shared;
    recording_logger logger;
    const STPIDCore core;
    download_target target;
    download_thread& thread;
    std::shared_ptr<BreakpointManager> breakpoints;
};

} // namespace xq_test
