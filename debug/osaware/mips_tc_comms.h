#pragma once

// The thread contexts (TCs) of a MIPS MT core as threads of the core. After the core stops it
// asks the core which TCs exist, announces new ones and removes vanished ones; the first TC the
// core reports is the one taken to run, and the others read as stopped (or running while the
// core runs). A TC is the core's identifier with its TC number set, 1-based; the core itself
// has TC number 0.

#include "debug/osaware/no_os_comms.h"

#include <cstdint>
#include <vector>

class CGenericThread;

class MipsTcComms : public NoOSComms {
public:
    // The run state of the TC list.
    static constexpr std::uint32_t kStopped = 0; // the list is valid
    static constexpr std::uint32_t kUnknown = 1; // at construction and once the list is empty
    static constexpr std::uint32_t kRunning = 2;

    // The core thread owns this comms.
    MipsTcComms(const CommsPtr& comms, CGenericThread& core);

    // A TC other than the running one has no pc of its own to read.
    bool GetStatusPC(const STPID& target, integer_variant& pc) override;
    // The raw status; a stop the raw comms cannot explain refines it.
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override;
    // The core refreshes its TC list when a stop marked it; a TC other than the running one
    // reads as stopped (6) or running (9) with the list.
    bool UpdateThreadList(const STPID& target, std::uint32_t& status) override;
    bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override;
    // Takes the TC out of the list and posts the thread's going (event 17) whether or not the
    // list held it; whether it did.
    bool RemoveThread(const STPID& target, bool flag) override;
    // The first TC of the list while the list is valid.
    bool GetActiveThread(const STPID& core, STPID& active) override;

    void SetRunState(bool running);
    // Asks the core for its TCs and announces or removes TC threads to match.
    void RefreshTCs(const STPID& core, std::uint32_t status);
    // The identifier names a TC and it is the running one.
    bool IsRunningTc(const STPID& id);

    std::uint32_t runState() const { return state_; }
    const std::vector<STPID>& tcs() const { return tcs_; }
    bool refreshNeeded() const { return refreshNeeded_; }
    void MarkForRefresh() { refreshNeeded_ = true; }

private:
    // The target removes the TC's thread (which calls RemoveThread on its comms).
    void DropTcThread(const STPID& tc);

    CGenericThread* core_;
    std::uint32_t state_ = kUnknown;
    std::vector<STPID> tcs_;
    bool refreshNeeded_ = false;
};
