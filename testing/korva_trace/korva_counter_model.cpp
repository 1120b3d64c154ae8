#include "testing/korva_trace/korva_counter_model.h"

namespace korva_trace_stand_in {

namespace {

constexpr unsigned kGtexecRegister = 1;

} // namespace

CounterModel::CounterModel(const Encoder& encoder) {
    const bool wideTimer = ((encoder.registers[kGtexecRegister] >> 24) & 3u) == 2;
    CounterValues counters{};
    samples_.push_back(counters);
    for (const Record& record : encoder.Records()) {
        if (record.tagRecord) {
            for (unsigned i = 0; i < 8; ++i) {
                std::uint64_t value = record.tagValues[i];
                if (i == 0 && wideTimer) {
                    value = value * 64 + ((record.word >> 8) & 0x3Fu);
                }
                counters[i] += value;
            }
        } else if (!record.taken && counters != samples_.back()) {
            samples_.push_back(counters);
        }
        ofRecord_.push_back(samples_.size() - 1);
    }
}

Encoder CounterRuns(unsigned rounds) {
    Encoder e;
    // Bits 25-24 of GTEXEC equal to 2: the timer's tag value counts 64 and bits 13-8 of the
    // control word the rest.
    e.registers[kGtexecRegister] = 0x02000000;
    e.OSStart(0, 1, {});
    e.ContextSwitch(0, 100, 0);
    std::uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (unsigned r = 0; r < rounds; ++r) {
        const unsigned thread = next() % 4;
        const std::uint32_t pc = 0x80001000u + 4 * (next() % 4096);
        switch (next() % 6) {
        case 0:
            e.Call(thread, pc, (r & 1) != 0);
            break;
        case 1:
            e.Return(thread, pc, (r & 2) != 0);
            break;
        case 2:
            // Units 4 to 7: no move that reads as a call or a return.
            e.Move(thread, 4 + next() % 4, next() % 32, next(), pc);
            break;
        case 3:
            e.IrqStart(thread, pc);
            e.All(thread, pc + 4, true, 0x08);
            e.IrqEnd(thread, pc + 8);
            break;
        case 4:
            e.Control(thread, next() % 0xC0, next());
            break;
        default:
            e.All(thread, pc, false, 0);
            break;
        }
        // Now and then no counter moves between data records; otherwise some of them do, the
        // timer by up to almost 2^22 under the wide timer.
        if (next() % 5 == 0) {
            continue;
        }
        std::array<std::uint16_t, 8> values{};
        for (auto& value : values) {
            value = static_cast<std::uint16_t>(next());
        }
        if (r % 7 == 0) {
            values[0] = 0xFFFF;
        }
        const auto mask = static_cast<std::uint8_t>(r % 11 == 0 ? 0xFF : next() | 1);
        e.Tags(mask, values, next() % 64);
    }
    return e;
}

} // namespace korva_trace_stand_in
