#pragma once

// Ulvix reports its scheduling events as words on the core's user trace channel: a sample at
// address 1 starts an event with its id, samples at address 2 carry its data words. Each thread's
// events are assembled on their own, always into the latest one started.

#include "debug/comms/target_description.h"
#include "debug/trace/os_event_handler.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct UlvixEvent {
    std::uint32_t sampleIndex = 0;
    std::uint64_t frame = 0;
    std::uint32_t kind = 0;
    std::vector<std::uint64_t> words;
};

class Ulvix_OSEventHandler : public OSEventHandler {
public:
    // The address field of a sample that starts an event and of one that carries a data word.
    static constexpr std::uint64_t kStartAddress = 1;
    static constexpr std::uint64_t kWordAddress = 2;
    // The kind of an id that names none.
    static constexpr std::uint32_t kInvalidKind = 16;
    // The codes of the events that report when they complete.
    static constexpr std::uint32_t kInterruptEntered = 1;
    static constexpr std::uint32_t kInterruptLeft = 2;
    static constexpr std::uint32_t kTaskSwitch = 3;

    // The Ulvix version the target reported and the version of the trace file being loaded.
    Ulvix_OSEventHandler(const VersionRecord& version, std::uint32_t fileVersion);

    void Reset() override;
    bool Decode(std::uint32_t thread, const MipsTraceSample& sample, Completed& completed) override;
    std::string Describe(std::uint32_t thread, const MipsTraceSample& sample) const override;

    std::uint32_t KindOf(std::uint64_t id) const;
    bool UsesNewEncoding() const;
    // The data words an event of the kind needs; -1 for a kind that starts no event.
    int WordsNeeded(std::uint32_t kind) const;

    const VersionRecord& Version() const { return version_; }
    std::uint32_t FileVersion() const { return fileVersion_; }
    const std::map<std::uint32_t, std::vector<UlvixEvent>>& Events() const { return events_; }

private:
    bool Complete(const UlvixEvent& event) const;

    std::map<std::uint32_t, std::vector<UlvixEvent>> events_;
    VersionRecord version_;
    std::uint32_t fileVersion_;
};
