/*
 * Builds the named traces by calling encoder methods in a fixed order, and hands them out by name.
 * The order of the calls matters: a create comes before the switches to its handle, and a context
 * switch sets the task that later calls on the same thread run under. MakeScenario answers three
 * names itself and looks up the others in the ScriptScenarios list, which callers can also loop
 * over. The builders written out call by call use only literal values, so a second call gives the
 * same records.
 */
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
    // No create gives handle 0x200 a name, so this stretch belongs to an unnamed task. It also
    // means that 0x102 is no longer running when it is deleted below.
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
    // Process 12 has neither a create, a fork nor an exec in this trace, unlike 1, 7 and 9.
    e.ContextSwitch(1, 40, 12);
    e.All(1, 0x400300, false, 0);
    e.ContextSwitch(1, 50, 7);
    e.Return(1, 0x400220, true);
    return e;
}

// The encoder is taken by value, so padding leaves the caller's copy as it was.
Encoder InWholeUnits(Encoder encoder) {
    const std::size_t rest = encoder.Stream().size() % 16;
    if (rest != 0) {
        // Records are 16-bit units, so the rest is even: a tag record of one unit and k tags
        // fills it.
        const unsigned tags = static_cast<unsigned>((16 - rest) / 2 - 1);
        // The rest is 2 to 14, so there are 6 to 0 tags and the eight values are enough. With a
        // rest of 4, 12 bytes are missing: 2 for the record's word and 10 for 5 tags.
        std::array<std::uint16_t, 8> values{};
        for (unsigned i = 0; i < tags; ++i) {
            values[i] = static_cast<std::uint16_t>(0x7A00 + i);
        }
        // The mask has one low bit per tag, 0x1F for 5 tags. With a rest of 14 it is 0, and the
        // record is its word alone.
        encoder.Tags(static_cast<std::uint8_t>((1u << tags) - 1), values);
    }
    return encoder;
}

Encoder EventKinds() {
    Encoder e;
    // Thread 0: interrupt-mode packets down to the thread's lowest level, tag flags of each
    // kind, a trace-all record without a tag word.
    e.All(0, 0x100, true, 0x08);
    e.IrqEnd(0, 0x104);
    e.All(0, 0x108, true, 0x08);
    e.IrqStart(0, 0x10C);
    e.All(0, 0x110, true, 0x0F);
    e.All(0, 0x114, true, 0x97);
    e.All(0, 0x118, true, 0xA0);
    e.All(0, 0x11B, false, 0);
    // Thread 1: control, record and release records, a mark that is no event, PCs with their
    // condition bits.
    e.Control(1, 0xC3, 5);
    e.Control(1, 0x12, 6);
    e.RecordMove(1, 5, 3, 7);
    e.Data(kReleaseKind, 1, (2u << 5) | 3u, true, 0x2003, false, 0, 0x11, 0x22);
    e.Mark(1, 0x1234, 0x2001);
    e.Data(kRecordKind, 1, 0, true, 0x2006, true, 0x4A, 0x33);
    // Thread 2: operating-system events with their words.
    e.Event(2, 3, 1, {0x10, 2});
    e.Event(2, 3, 2, {0x10});
    e.Event(2, 3, 3, {});
    e.Event(2, 3, 4, {0x10, 0x1F});
    e.Event(2, 3, 5, {0x1F});
    e.Event(2, 3, 9, {});
    e.Event(2, 7, 0, {0x33});
    e.Event(2, 7, 1, {0x34});
    e.Event(2, 8, 0, {1, 2, 3, 4, 5, 6});
    e.Event(2, 8, 1, {5});
    e.Event(2, 9, 0, {1, 2, 3});
    e.Event(2, 9, 1, {4});
    e.Event(2, 9, 2, {4});
    e.Event(2, 10, 4, {0x1234, 0x5678});
    e.Event(2, 10, 13, {0x1234, 0x5678});
    e.Event(2, 11, 0, {});
    return e;
}

Encoder CaptureRounds() {
    return InWholeUnits(RecordKindRounds(24));
}

const std::vector<NamedScenario>& ScriptScenarios() {
    // Built on the first call and kept, so the returned reference stays valid. The lambda captures
    // nothing, which lets it convert to the plain function pointer in NamedScenario.
    static const std::vector<NamedScenario> scenarios = {
        {"ulvix", UlvixTasks},
        {"linux", LinuxProcesses},
        {"interleaved", InterleavedThreads},
        {"counters", [] { return CounterRuns(3000); }},
    };
    return scenarios;
}

bool MakeScenario(const std::string& name, Encoder& encoder) {
    // These three names are kept out of ScriptScenarios, so a loop over that list never builds
    // them. For an unknown name the caller's encoder is left untouched.
    if (name == "capture") {
        encoder = CaptureRounds();
        return true;
    }
    if (name == "kinds") {
        encoder = EventKinds();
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
