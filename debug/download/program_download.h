#pragma once

// A program load (ProgramFileContext::LoadProgramFile): the program file is opened through the
// thread's program-file context, its binary image written by a worker thread (or handed to a
// thread that loads programs itself) while its debug information is read on the calling thread,
// and the target given the program's command line and the requested post-load action. The
// steps are here so that their order can be read in one place.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/download/download_state.h"

#include <atomic>
#include <memory>
#include <string>

class ProgramFileContext;

// Texts of the load that the message catalogue does not hold.
namespace download_text {
extern const char* const not_enough_memory;
// Formatted with the symbol error and the worker's error.
extern const char* const errors_in_both_phases;
} // namespace download_text

// Watches the target's notifications for the end of a target-side load while it lives: kind 20
// (the program started) and kind 16 (it did not) about the loaded thread. Every notification is
// passed on to the callback it replaced, which it puts back when it goes.
class NotifyAppCatcher {
public:
    static constexpr std::uint32_t kProgramStarted = 20;
    static constexpr std::uint32_t kProgramNotStarted = 16;

    NotifyAppCatcher(CDownLoadParms& parameters, std::shared_ptr<BreakpointManager> manager);
    NotifyAppCatcher(const NotifyAppCatcher&) = delete;
    NotifyAppCatcher& operator=(const NotifyAppCatcher&) = delete;
    ~NotifyAppCatcher();

    bool Seen() const { return flags_->seen; }
    bool Success() const { return flags_->success; }
    // The target said that the program did not start.
    bool StartFailed() const { return flags_->startFailed; }

private:
    // Shared with the callback, which may still be running on the notifying thread when the
    // catcher goes.
    struct Flags {
        std::atomic<bool> seen{false};
        std::atomic<bool> success{false};
        std::atomic<bool> startFailed{false};
    };
    CDownLoadParms* parameters_;
    std::shared_ptr<BreakpointManager> manager_;
    BreakpointManager::NotificationCallback replaced_;
    std::shared_ptr<Flags> flags_;
};

// The steps of a load, on the calling thread unless said otherwise. Failures are thrown as
// DownLoadException; the workers throw nothing.
void StartDownLoad(ProgramFileContext& context, CDownLoadState& state);
void OpenProgramFile(ProgramFileContext& context, CDownLoadState& state);
void ResetTargetForDownLoad(ProgramFileContext& context, CDownLoadState& state, std::int32_t kind);
void StartBinaryDownLoad(ProgramFileContext& context, CDownLoadState& state);
// Writes (write) or only verifies the image; on the worker thread unless synchronous.
void DownLoadWorker(CDownLoadParms& parameters, bool write);
// Hands the program to a thread that loads programs itself and waits for the target to say
// whether it started.
void TargetLoadWorker(CDownLoadParms& parameters);
void LoadSymbolsForDownLoad(ProgramFileContext& context, CDownLoadState& state);
// The text of the last hinted warning; empty when there is none.
std::string WriteLoadLog(ProgramFileContext& context, CDownLoadState& state);
// Waits for the worker and merges the outcomes into the error text; the result of the load.
std::string FinishDownLoad(ProgramFileContext& context, CDownLoadState& state,
                           std::string& errorText);
void DiscardProgramFile(ProgramFileContext& context, CDownLoadState& state);
void ApplyPostLoadAction(ProgramFileContext& context, CDownLoadState& state, std::int32_t action,
                         const std::string& location);
void RunToLocation(ProgramFileContext& context, CDownLoadState& state, const std::string& location);
