/*
 * Carries target text and input requests between the registry and the handler. Output arrives
 * either through the notifier's single sink or through a per-channel listener, and both paths end
 * in the same Logger; input requests go to the StandardInputReader. The receiver remembers what it
 * registered, in two flags and a map of forwards, so that its destructor can withdraw exactly
 * that. The Logger and reader are held by reference and must outlive the receiver. SetLogFOption
 * is independent of the receiver and switches an option on a thread's comms.
 */
#include "scripting/operations/io/target_output_receiver.h"

#include "debug/comms/comms.h"
#include "debug/facade/vorn.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_channels.h"
#include "scripting/handler/target_output.h"

#include <atomic>
#include <exception>

namespace Scripting {

namespace {
// The comms' thread option that sends LogF output.
constexpr std::uint32_t kLogFThreadOption = 1;
} // namespace

// Held by the thread's listener set, which may outlive the receiver: once detached it drops text.
class TargetOutputReceiver::ChannelForward : public ChannelListener {
public:
    explicit ChannelForward(Logger& output) : output_(&output) {}
    void Detach() { output_.store(nullptr); }
    void OnChannelText(const STPID& thread, std::uint32_t code, const std::string& text) override {
        // Loaded once, so the test and the call see the same pointer even if Detach runs in
        // between.
        if (Logger* output = output_.load()) {
            output->Log(thread, code, text);
        }
    }

private:
    std::atomic<Logger*> output_;
};

TargetOutputReceiver::TargetOutputReceiver(CVORN& registry, Logger& output,
                                           StandardInputReader& input)
    : registry_(registry), output_(output), input_(input) {}

TargetOutputReceiver::~TargetOutputReceiver() {
    // Taking the lock or withdrawing may throw, and an exception must not leave a destructor.
    try {
        VornLockHolder lock = registry_.LockRegistry();
        // The flags keep a receiver that never took a place in the notifier from clearing someone
        // else's.
        if (receivesOutput_) {
            registry_.notifier().SetOutputSink(nullptr);
        }
        if (suppliesInput_) {
            registry_.notifier().SetInputProvider(nullptr);
        }
        for (const auto& [key, forward] : channels_) {
            registry_.targetView.RemoveChannelListener(key.first, key.second, forward);
        }
    } catch (const std::exception&) {
        // The forwards below are cut off whether or not the registry could be reached.
    }
    // Kept outside the try block so that it runs even after a failure above. A forward still held
    // by a listener set then drops its text instead of calling the output.
    for (const auto& entry : channels_) {
        entry.second->Detach();
    }
}

void TargetOutputReceiver::ReceiveOutput() {
    VornLockHolder lock = registry_.LockRegistry();
    registry_.notifier().SetOutputSink(this);
    receivesOutput_ = true;
}

void TargetOutputReceiver::SupplyInput() {
    VornLockHolder lock = registry_.LockRegistry();
    registry_.notifier().SetInputProvider(this);
    suppliesInput_ = true;
}

void TargetOutputReceiver::Subscribe(const STPID& thread, std::uint32_t channel) {
    const auto key = std::make_pair(thread, channel);
    // A second listener for the same thread and channel would deliver each text twice.
    if (channels_.count(key) != 0) {
        return;
    }
    auto forward = std::make_shared<ChannelForward>(output_);
    // Registered before it is recorded, so if this throws the map does not claim a subscription
    // that was never made.
    registry_.targetView.AddChannelListener(thread, channel, forward);
    channels_.emplace(key, std::move(forward));
}

void TargetOutputReceiver::Unsubscribe(const STPID& thread, std::uint32_t channel) {
    const auto found = channels_.find(std::make_pair(thread, channel));
    if (found == channels_.end()) {
        return;
    }
    // The listener is removed by the same pointer that was added. Detach then silences any copy
    // still held elsewhere, and the erase comes last because found is used until then.
    registry_.targetView.RemoveChannelListener(thread, channel, found->second);
    found->second->Detach();
    channels_.erase(found);
}

bool TargetOutputReceiver::IsSubscribed(const STPID& thread, std::uint32_t channel) const {
    return channels_.count(std::make_pair(thread, channel)) != 0;
}

void TargetOutputReceiver::Output(const STPID& id, std::uint32_t kind, const std::string& text) {
    output_.Log(id, kind, text);
}

std::string TargetOutputReceiver::ReadInput(const STPID& id, std::uint32_t count) {
    return input_.ReadStandardInput(id, static_cast<std::int32_t>(count));
}

bool TargetOutputReceiver::ProvidesInput(const STPID& id) {
    return input_.HasStandardInputReader(id);
}

bool SetLogFOption(CVORN& registry, const STPID& thread, bool on) {
    // Held over both the lookup and the option call, since found is a bare pointer into the
    // registry. A thread without comms counts as a failure, just like an unknown one.
    VornLockHolder lock = registry.LockRegistry();
    CGenericThread* found = registry.FindThread(thread);
    if (found == nullptr || !found->comms()) {
        return false;
    }
    return on ? found->comms()->SetThreadOption(thread, kLogFThreadOption)
              : found->comms()->ClearThreadOption(thread, kLogFThreadOption);
}

} // namespace Scripting
