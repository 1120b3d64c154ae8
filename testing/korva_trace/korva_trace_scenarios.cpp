#include "testing/korva_trace/korva_trace_scenarios.h"

#include "testing/korva_trace/korva_counter_model.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace korva_trace_stand_in {

Encoder UlvixTasks() {
    Encoder e;
    e.OSStart(0, 1, {});
    e.ContextSwitch(0, 100, 0);
    e.All(0, 0x80000010, false, 0);
    e.CreateThread(0, 0x101, "main");
    e.CreateThread(0, 0x102, "worker");
    e.CreateThread(0, 0x103, "a logger with a long name");
    e.ContextSwitch(0, 200, 0x101);
    e.Call(0, 0x80001000, true);
    e.Call(2, 0x80004000, false);
    e.Return(0, 0x80001040, false);
    e.ContextSwitch(0, 300, 0x102);
    e.IrqStart(0, 0x80000180);
    e.All(0, 0x80000184, true, 0x08);
    e.IrqEnd(0, 0x80000190);
    e.Call(0, 0x80002000, false);
    e.ContextSwitch(0, 350, 0x200);
    e.Return(2, 0x80004010, true);
    // A mark whose word has no OS event's code (bits 27 to 19 above 10).
    e.Mark(0, 0x0FF81234, 0x80000300);
    e.DeleteThread(0, 0x102);
    e.ContextSwitch(0, 400, 0x103);
    e.All(0, 0x80000400, false, 0);
    e.ContextSwitch(0, 450, 0);
    e.Return(0, 0x80002020, true);
    return e;
}

Encoder LinuxProcesses() {
    Encoder e;
    e.OSStart(1, 2, {});
    e.CreateThread(1, 1, "init");
    e.ContextSwitch(1, 10, 1);
    e.Call(1, 0x400100, false);
    e.Fork(1, 1, 7);
    e.ContextSwitch(1, 20, 7);
    e.Exec(1, 7, "sh");
    e.Call(1, 0x400200, true);
    e.Fork(1, 7, 9);
    e.ContextSwitch(1, 30, 9);
    e.Exec(1, 9, "ls");
    e.Return(1, 0x400210, false);
    e.ContextSwitch(1, 40, 12);
    e.All(1, 0x400300, false, 0);
    e.ContextSwitch(1, 50, 7);
    e.Return(1, 0x400220, true);
    return e;
}

Encoder InWholeUnits(Encoder encoder) {
    const std::size_t rest = encoder.Stream().size() % 16;
    if (rest != 0) {
        // Records are 16-bit units, so the rest is even: a tag record of one unit and k tags
        // fills it.
        const unsigned tags = static_cast<unsigned>((16 - rest) / 2 - 1);
        std::array<std::uint16_t, 8> values{};
        for (unsigned i = 0; i < tags; ++i) {
            values[i] = static_cast<std::uint16_t>(0x7A00 + i);
        }
        encoder.Tags(static_cast<std::uint8_t>((1u << tags) - 1), values);
    }
    return encoder;
}

Encoder CaptureRounds() {
    return InWholeUnits(RecordKindRounds(24));
}

const std::vector<NamedScenario>& ScriptScenarios() {
    static const std::vector<NamedScenario> scenarios = {
        {"ulvix", UlvixTasks},
        {"linux", LinuxProcesses},
        {"interleaved", InterleavedThreads},
        {"counters", [] { return CounterRuns(3000); }},
    };
    return scenarios;
}

bool MakeScenario(const std::string& name, Encoder& encoder) {
    if (name == "capture") {
        encoder = CaptureRounds();
        return true;
    }
    if (name == "long") {
        encoder = CounterRuns(kLongRounds);
        return true;
    }
    for (const NamedScenario& scenario : ScriptScenarios()) {
        if (name == scenario.name) {
            encoder = scenario.make();
            return true;
        }
    }
    return false;
}

} // namespace korva_trace_stand_in
