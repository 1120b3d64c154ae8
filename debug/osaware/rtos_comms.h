#pragma once

// The comms of a thread whose program runs a real-time kernel: the kernel's tasks are addressed
// as software threads of the core. A task's registers come from the core while it runs and
// from its saved context in target memory while it does not; everything else reaches the raw
// comms with the identifier of the core. The knowledge of one kernel lives in the plug-in,
// chosen by the kernel kind when the comms is built.

#include "debug/osaware/kernel_context_layout.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/osaware/rtos_comms_impl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Makes the plug-in of one kernel kind for the thread whose comms it serves.
using RTOSPluginFactory = std::function<RTOSCommsImplPtr(CGenericThread&)>;

// The factory of a kernel kind; empty when no plug-in is built for it.
RTOSPluginFactory FindRTOSPlugin(std::uint32_t kind);

class RTOSComms : public NoOSComms, public KernelContextSource {
public:
    // The index of the register category of a block's bit mask; -1 for a mask not in the table.
    static int CategoryIndex(std::uint32_t mask);

    // Throws what the plug-in's factory throws; the kind must have a plug-in (FindRTOSPlugin).
    RTOSComms(const CommsPtr& comms, CGenericThread& thread, std::uint32_t kind);

    CGenericThread& thread() const { return *thread_; }
    std::uint32_t osKind() const { return kind_; }
    RTOSCommsImpl& plugin() const { return *plugin_; }

    // The target resumes (true) or has stopped (false).
    void SetRunState(bool running);

    bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                            std::uint32_t size) override;
    bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                             std::uint32_t size) override;
    bool GetStatusPC(const STPID& target, integer_variant& pc) override;
    bool GetTargetStatus(const STPID& target, std::uint32_t& status,
                         std::uint32_t& detail) override;
    bool UpdateThreadList(const STPID& target, std::uint32_t& word) override;
    bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
             const std::vector<STPID>& others) override;
    bool RemoveThread(const STPID& target, bool flag) override;
    bool GetActiveThread(const STPID& first, STPID& active) override;
    STPID TranslateSTPID(const STPID& target) override;
    VersionRecord GetOSVersion() override;
    // The plug-in's saved contexts, for the unwinder's exception and kernel-context frames.
    KernelContextLayout* ContextLayout() override;

private:
    // The hardware thread that serves an OS thread: on a kernel that moves tasks between cores,
    // the core that runs it now.
    CGenericThread& ServingThread(const STPID& id);
    CGenericThread* FindOSThread(const STPID& id) const;

    // For its lifetime, the hardware thread that serves an OS thread; when that is another
    // thread than the owning one, the owning thread lets the probe session go (without handing
    // itself back to its target) and takes it again at the end.
    class HardwareThreadSwitch {
    public:
        HardwareThreadSwitch(RTOSComms& comms, const STPID& id);
        ~HardwareThreadSwitch();
        HardwareThreadSwitch(const HardwareThreadSwitch&) = delete;
        HardwareThreadSwitch& operator=(const HardwareThreadSwitch&) = delete;
        CGenericThread& hw() const { return *hw_; }

    private:
        CGenericThread& owner_;
        CGenericThread* hw_;
        bool switched_ = false;
        bool savedFlag_ = false;
    };

    // The plug-in as the unwinder asks it.
    class PluginContextLayout : public KernelContextLayout {
    public:
        explicit PluginContextLayout(RTOSComms& owner) : owner_(&owner) {}
        bool OverlaysCoreRegisters() override;
        std::string ResolvedTypeName(const std::string& name) override;
        std::string ContextMemberName(std::int32_t reg) override;

    private:
        RTOSComms* owner_;
    };

    CGenericThread* thread_;
    RTOSCommsImplPtr plugin_;
    std::uint32_t kind_;
    PluginContextLayout layout_{*this};
};
