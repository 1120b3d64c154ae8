#pragma once

// What the event history of a Korva target must make of an encoded stream, worked out from the
// history's rules apart from the code that builds it: per hardware thread the event packets
// (interrupt levels, nested-start marks, interrupt ends refused after a background packet),
// the context events, the extra words the operating-system events attach, and the table of
// software threads with their packet ranges. Symbols and performance-counter samples are left
// out: every packet's and context's sample reads 0 here.

#include "testing/korva_trace/korva_trace_encoder.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace korva_trace_stand_in {

constexpr std::uint32_t kOpen = 0xFFFFFFFF;

struct ModelPacket {
    std::size_t record = 0;
    std::uint16_t header = 0;
    std::uint8_t tag = 0;
    bool nestedStart = false;
    bool dataLowValid = false;
    bool dataHighValid = false;
    int level = 0;
    std::uint32_t pc = 0;
    std::uint32_t dataLow = 0;
    std::uint32_t dataHigh = 0;
    // Among the packets of every thread.
    std::uint32_t index = 0;
    // The flags byte as stored: bit 0 the mark, bits 1 and 2 the valid bits, 7-3 the level.
    std::uint8_t Flags() const;
};

struct ModelContext {
    std::uint32_t firstPacket = 0;
    std::uint32_t endPacket = 0;
    std::uint32_t time = 0;
    std::uint32_t threadEntry = 0;
    std::uint32_t eventWord = 0;
    // At most five.
    std::vector<std::uint32_t> words;
};

struct ModelThreadEntry {
    std::uint32_t handle = 0;
    std::string name;
    // 3 named by a create or exec event, 2 a forked process, 0 unnamed.
    std::uint32_t kind = 0;
};

struct ModelRange {
    std::uint32_t handle = 0;
    std::uint32_t firstPacket = 0;
    std::uint32_t endPacket = kOpen;
    std::uint32_t deletedAt = kOpen;
    std::uint32_t entry = 0;
};

struct ModelThread {
    bool seen = false;
    std::uint32_t osKind = 0xFFFFFFFF;
    std::vector<ModelPacket> packets;
    std::vector<ModelContext> contexts;
    std::vector<std::uint32_t> extraWords;
    std::vector<ModelThreadEntry> entries;
    std::vector<ModelRange> ranges;
    std::size_t completed = 0;
    bool timeStarted = false;
    std::uint64_t time = 0;
};

class HistoryModel {
public:
    explicit HistoryModel(const Encoder& encoder);

    const std::array<ModelThread, 4>& Threads() const { return threads_; }
    std::uint32_t PacketCount() const { return packetCount_; }
    // The records that OS events took: no packets of their own.
    const std::set<std::size_t>& Taken() const { return taken_; }

private:
    void ProcessRecord(std::size_t i, std::uint32_t dataHigh);
    void ProcessOSEvent(std::size_t i);
    bool UpdateLevel(ModelThread& thread, unsigned channel, ModelPacket& packet);
    void CompleteContext(ModelThread& thread);
    std::size_t FindOrCreateThread(ModelThread& thread, std::uint32_t handle, std::uint32_t packet,
                                   const std::string& name, bool& created);
    static std::size_t FindThreadRange(const ModelThread& thread, std::uint32_t handle,
                                       std::uint32_t packet);
    void SetOSKind(ModelThread& thread, std::uint32_t kind);

    const Encoder& encoder_;
    std::array<ModelThread, 4> threads_;
    std::set<std::size_t> taken_;
    std::uint32_t packetCount_ = 0;
    bool firstTimeSet_ = false;
    std::uint32_t firstTime_ = 0;
};

} // namespace korva_trace_stand_in
