#pragma once

// The progress object of a program load in the tests: it keeps every message and second
// (byte) position it is given, counts refreshes, notes the symbols phase, and refuses the
// positions when a test asks it to, as a user who cancels the load does.

#include "debug/download/progress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xq_test {

class recording_progress : public DummyProgressNoGUI {
public:
    void Message(const std::string& text) override { messages.push_back(text); }
    void Refresh() override { ++refreshes; }
    void SetSymbolsPhase(bool on) override { symbols = on; }
    bool SetSubPosition(std::int32_t position) override {
        positions.push_back(position);
        return !refuse;
    }

    std::vector<std::string> messages;
    std::vector<std::int32_t> positions;
    int refreshes = 0;
    bool symbols = false;
    // Set: every position is refused.
    bool refuse = false;
};

} // namespace xq_test
