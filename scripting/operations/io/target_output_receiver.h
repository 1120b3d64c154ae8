#pragma once

// The handler's side of the registry's target text: the registry's notifier hands it a target's
// output and its program's requests for standard input, a thread's channel listeners the text of
// the channels the handler subscribed to. Everything goes on to the handler's per-target writers
// and readers (its Logger and StandardInputReader faces). The receiver withdraws every
// registration it made when it goes, so the registry never calls a handler that is gone.

#include "debug/targets/stpid.h"
#include "debug/targets/target_breakpoints.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class CVORN;
class Logger;
class StandardInputReader;

namespace Scripting {

class TargetOutputReceiver final : public TargetNotifier::OutputSink,
                                   public TargetNotifier::InputProvider {
public:
    TargetOutputReceiver(CVORN& registry, Logger& output, StandardInputReader& input);
    TargetOutputReceiver(const TargetOutputReceiver&) = delete;
    TargetOutputReceiver& operator=(const TargetOutputReceiver&) = delete;
    ~TargetOutputReceiver();

    // Becomes the notifier's output receiver; again after another one took the place.
    void ReceiveOutput();
    // Becomes the notifier's standard-input supplier.
    void SupplyInput();
    // The channel's text of the thread reaches the output as the channel's kind; nothing more
    // when it is subscribed already.
    void Subscribe(const STPID& thread, std::uint32_t channel);
    void Unsubscribe(const STPID& thread, std::uint32_t channel);
    bool IsSubscribed(const STPID& thread, std::uint32_t channel) const;

    void Output(const STPID& id, std::uint32_t kind, const std::string& text) override;
    std::string ReadInput(const STPID& id, std::uint32_t count) override;
    bool ProvidesInput(const STPID& id) override;

private:
    class ChannelForward;

    CVORN& registry_;
    Logger& output_;
    StandardInputReader& input_;
    bool receivesOutput_ = false;
    bool suppliesInput_ = false;
    std::map<std::pair<STPID, std::uint32_t>, std::shared_ptr<ChannelForward>> channels_;
};

// Switches the LogF option of the thread's comms; false when the thread is unknown or its comms
// refused.
bool SetLogFOption(CVORN& registry, const STPID& thread, bool on);

} // namespace Scripting
