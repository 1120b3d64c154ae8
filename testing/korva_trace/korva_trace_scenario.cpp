// korva_trace_scenario SCENARIO OUT.raw: writes the scenario's raw trace stream to OUT.raw and its
// register file beside it (OUT.raw.hdr), then prints on standard output, as JSON, what the
// history model finds in it: per hardware thread with data its number, its operating system
// kind, its packets (index among all threads' packets, the event type the encoder wrote the
// record as, whether it has a PC and the PC, the control word, tag, level and data words, the
// performance-counter sample it refers to), its context events (first and end packet, thread
// entry, event word), the extra words its events attached, its thread ranges (handle, first and
// end packet, entry) and its thread table (handle, name, kind); then the packet count and the
// counter model's samples, eight counters each.
//
// korva_trace_scenario --dump-printer: prints the Python source of the independent text dump
// printer (dump(data, header) gives the text a dump of the raw bytes writes).

#include "testing/korva_trace/korva_counter_model.h"
#include "testing/korva_trace/korva_dump_rows_python.h"
#include "testing/korva_trace/korva_history_model.h"
#include "testing/korva_trace/korva_trace_scenarios.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace korva_trace_stand_in;

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

template <typename List, typename Write>
void Items(std::ostream& out, const List& list, Write write) {
    out << "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out << (i == 0 ? "" : ", ");
        write(list[i]);
    }
    out << "]";
}

std::string Json(const Encoder& encoder, const HistoryModel& model, const CounterModel& counters) {
    std::ostringstream out;
    out << "{\"threads\": [";
    bool first = true;
    for (unsigned t = 0; t < model.Threads().size(); ++t) {
        const ModelThread& thread = model.Threads()[t];
        if (!thread.seen) {
            continue;
        }
        out << (first ? "" : ", ") << "\n  {\"number\": " << t << ", \"os_kind\": " << thread.osKind
            << ",\n   \"packets\": ";
        first = false;
        Items(out, thread.packets, [&](const ModelPacket& packet) {
            const Record& record = encoder.Records().at(packet.record);
            out << "{\"index\": " << packet.index << ", \"event_type\": " << record.eventType
                << ", \"has_pc\": " << (record.hasPC ? "true" : "false")
                << ", \"pc\": " << packet.pc << ", \"header\": " << packet.header
                << ", \"tag\": " << unsigned{packet.tag} << ", \"level\": " << packet.level
                << ", \"data_low\": " << packet.dataLow << ", \"data_high\": " << packet.dataHigh
                << ", \"data_high_valid\": " << (packet.dataHighValid ? "true" : "false")
                << ", \"sample\": " << counters.SampleOfRecord(packet.record) << "}";
        });
        out << ",\n   \"contexts\": ";
        Items(out, thread.contexts, [&](const ModelContext& context) {
            out << "{\"first_packet\": " << context.firstPacket
                << ", \"end_packet\": " << context.endPacket
                << ", \"thread_entry\": " << context.threadEntry
                << ", \"event_word\": " << context.eventWord << "}";
        });
        out << ",\n   \"extra_words\": ";
        Items(out, thread.extraWords, [&](std::uint32_t word) { out << word; });
        out << ",\n   \"ranges\": ";
        Items(out, thread.ranges, [&](const ModelRange& range) {
            out << "{\"handle\": " << range.handle << ", \"first_packet\": " << range.firstPacket
                << ", \"end_packet\": " << range.endPacket << ", \"entry\": " << range.entry << "}";
        });
        out << ",\n   \"entries\": ";
        Items(out, thread.entries, [&](const ModelThreadEntry& entry) {
            out << "{\"handle\": " << entry.handle << ", \"name\": " << Quoted(entry.name)
                << ", \"kind\": " << entry.kind << "}";
        });
        out << "}";
    }
    out << "],\n \"packet_count\": " << model.PacketCount() << ",\n \"samples\": ";
    Items(out, counters.Samples(), [&](const CounterValues& sample) {
        Items(out, sample, [&](std::uint64_t value) { out << value; });
    });
    out << "}\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--dump-printer") {
        std::cout << kDumpRowsPython;
        return std::cout.good() ? 0 : 1;
    }
    if (argc != 3) {
        std::cerr << "usage: korva_trace_scenario SCENARIO OUT.raw | --dump-printer\n";
        return 2;
    }
    Encoder encoder;
    if (!MakeScenario(argv[1], encoder)) {
        std::cerr << "korva_trace_scenario: no scenario '" << argv[1] << "'\n";
        return 2;
    }
    if (!encoder.Write(argv[2])) {
        std::cerr << "korva_trace_scenario: cannot write '" << argv[2] << "'\n";
        return 1;
    }
    const HistoryModel model(encoder);
    const CounterModel counters(encoder);
    std::cout << Json(encoder, model, counters);
    return std::cout.good() ? 0 : 1;
}
