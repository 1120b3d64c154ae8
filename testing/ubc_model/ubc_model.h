#pragma once

// A Korva user break controller as the tests drive it: the block of break channels behind
// register 8 of a thread, in the two-channel layout (four words) or the six-channel layout
// (twenty words: data channels 1 and 2 of six words each, address channels 4, 8, 16 and 32 of
// two). The block is read and written whole; a transfer of any other size fails. Words marked
// write-only read back as 0 while the hardware keeps what was written.
//
// A test drives matches on a channel: an armed channel counts each match up in its count byte
// (bits 16-23 of its second word). A data channel (and either channel of the two-channel
// layout) stops the core when the byte wraps to 0; an address channel stops the core on a match
// while its byte is 0xFF. A channel that is not armed ignores matches.
//
// ubc_thread is a breakpoint test thread whose register-8 transfers reach such a block. It also
// lists the two core registers a stop's data-break status is read from (2, the stop cause, and 16,
// the break status), read by number through the comms, so a test sets them in the comms'
// registers.

#include "debug/tests/support/breakpoint_thread.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace xq_test {

class ubc_model {
public:
    enum class layout { two_channel, six_channel };

    explicit ubc_model(layout kind) : words(kind == layout::two_channel ? 4 : 20, 0), kind_(kind) {}

    // What the hardware holds, word by word.
    std::vector<std::uint32_t> words;
    // Word indices that read back as 0.
    std::set<std::size_t> writeOnly;
    // Transfers seen, and transfers to refuse.
    int reads = 0;
    int writes = 0;
    bool failReads = false;
    bool failWrites = false;

    std::uint32_t bytes() const { return static_cast<std::uint32_t>(words.size() * 4); }

    bool Read(void* buffer, std::uint32_t size) {
        ++reads;
        if (failReads || size != bytes()) {
            return false;
        }
        std::vector<std::uint32_t> seen = words;
        for (std::size_t index : writeOnly) {
            seen.at(index) = 0;
        }
        std::memcpy(buffer, seen.data(), size);
        return true;
    }

    bool Write(const void* buffer, std::uint32_t size) {
        ++writes;
        if (failWrites || size != bytes()) {
            return false;
        }
        std::memcpy(words.data(), buffer, size);
        return true;
    }

    // The first word of a channel (its control word); the second follows it.
    std::size_t FirstWord(std::uint32_t channel) const {
        if (kind_ == layout::two_channel) {
            return channel == 1 ? 0 : 2;
        }
        switch (channel) {
        case 1:
            return 0;
        case 2:
            return 6;
        case 4:
            return 12;
        case 8:
            return 14;
        case 16:
            return 16;
        default:
            return 18;
        }
    }
    std::uint32_t Control(std::uint32_t channel) const { return words.at(FirstWord(channel)); }
    std::uint32_t Second(std::uint32_t channel) const { return words.at(FirstWord(channel) + 1); }
    std::uint32_t CountByte(std::uint32_t channel) const { return (Second(channel) >> 16) & 0xFF; }
    // The four data words of a data channel of the six-channel layout.
    std::vector<std::uint32_t> DataWords(std::uint32_t channel) const {
        const std::size_t first = FirstWord(channel) + 2;
        return {words.begin() + first, words.begin() + first + 4};
    }

    bool Armed(std::uint32_t channel) const {
        if (kind_ == layout::two_channel) {
            return (Control(channel) & 7) != 0;
        }
        return channel < 4 ? (Second(channel) & 0xC0000000u) != 0
                           : (Second(channel) & 0x80000000u) != 0;
    }

    // One match on the channel; true when the core stops for it.
    bool Match(std::uint32_t channel) {
        if (!Armed(channel)) {
            return false;
        }
        std::uint32_t& second = words.at(FirstWord(channel) + 1);
        const std::uint32_t count = (second >> 16) & 0xFF;
        const bool address = kind_ == layout::six_channel && channel >= 4;
        if (address && count == 0xFF) {
            return true;
        }
        const std::uint32_t next = (count + 1) & 0xFF;
        second = (second & ~0xFF0000u) | (next << 16);
        return !address && next == 0;
    }

private:
    layout kind_;
};

class ubc_thread : public breakpoint_thread {
public:
    ubc_thread(const CommsPtr& comms, TargetThreadContext& context, int hardwareThread,
               ubc_model& model)
        : breakpoint_thread(comms, context, hardwareThread), model_(model) {
        for (const auto& entry : {std::make_pair(kStopCause, "stop_cause"),
                                  std::make_pair(kBreakStatus, "break_status")}) {
            ThreadRegisterEntry listed;
            listed.number = entry.first;
            listed.size = 4;
            listed.name = entry.second;
            registerList().Add(listed);
        }
    }

    static constexpr std::uint32_t kStopCause = 2;
    static constexpr std::uint32_t kBreakStatus = 16;

    bool ReadRegisterBlock(std::uint32_t contextClass, void* buffer, std::uint32_t size) override {
        return contextClass == 8 ? model_.Read(buffer, size)
                                 : breakpoint_thread::ReadRegisterBlock(contextClass, buffer, size);
    }
    bool WriteRegisterBlock(std::uint32_t contextClass, const void* buffer,
                            std::uint32_t size) override {
        return contextClass == 8
                   ? model_.Write(buffer, size)
                   : breakpoint_thread::WriteRegisterBlock(contextClass, buffer, size);
    }

private:
    ubc_model& model_;
};

} // namespace xq_test
