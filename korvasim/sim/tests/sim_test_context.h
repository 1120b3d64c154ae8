#pragma once

// A fresh, initialised simulator context whose log and error callbacks record the messages they
// receive as formatted text, for the simulator's tests.

#include "korvasim/library_context.h"
#include "korvasim/sim/korva_context_setup.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace sim_test {

struct Messages {
    std::vector<std::string> log;
    std::vector<std::string> error;
};

inline Messages* recording = nullptr;

inline std::string FormatMessage(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

inline void RecordLog(KORVAMARLSTONECONTEXT*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    recording->log.push_back(FormatMessage(format, args));
    va_end(args);
}

inline void RecordError(KORVAMARLSTONECONTEXT*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    recording->error.push_back(FormatMessage(format, args));
    va_end(args);
}

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording = &messages;
        context = CreateLibraryContext();
        k = context.get();
        Init(0, 0);
    }
    void TearDown() override { recording = nullptr; }

    // A fresh evaluation on core configuration cfg, thread t, with recording callbacks.
    void Init(std::uint32_t cfg, std::uint32_t t, std::uint32_t start = 0x80000000) {
        PelnoxInitContext(k, start, nullptr, t);
        k->ulCoreConfig = cfg;
        k->pfnLog = &RecordLog;
        k->pfnError = &RecordError;
        messages = {};
    }

    // The events posted since the initialisation, oldest first.
    std::vector<PelnoxEvent> Posted() const {
        std::vector<PelnoxEvent> events;
        const PelnoxEventQueue* q = k->pEventQueue;
        const PelnoxEvent* slot = q->pRead;
        for (std::uint32_t i = 0; i < q->ulWriteCount && i < kPelnoxQueueSlots; ++i) {
            events.push_back(*slot);
            slot = slot->pEvNext;
        }
        return events;
    }
    // The events of one kind posted since the initialisation, oldest first.
    std::vector<PelnoxEvent> Posted(std::uint32_t kind) const {
        std::vector<PelnoxEvent> events;
        for (const PelnoxEvent& e : Posted()) {
            if (e.ulEvKind == kind) {
                events.push_back(e);
            }
        }
        return events;
    }

    Messages messages;
    LibraryContextPtr context;
    KORVAMARLSTONECONTEXT* k = nullptr;
};

} // namespace sim_test
