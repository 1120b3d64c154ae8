// Writes the raw streams of a few encoder scenarios, one file each, into the folder given: the
// seeds of the trace record and trace cache fuzz programs. With a second folder, the header
// files of a few scenarios go there too: the seeds of the header fuzz program.
//   korva_trace_seeds <folder> [<header folder>]

#include "testing/korva_trace/korva_trace_encoder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using korva_trace_stand_in::Encoder;

namespace {

Encoder UlvixStart() {
    Encoder e;
    e.OSStart(0, 1, {0x10});
    e.CreateThread(0, 1, "idle");
    e.CreateThread(0, 2, "main");
    e.Counters({1, 2, 3, 4, 5, 6, 7, 8});
    e.ContextSwitch(0, 100, 2);
    e.Call(0, 0x80000100, true);
    e.Return(0, 0x80000104, false);
    e.DeleteThread(0, 2);
    return e;
}

Encoder LinuxStart() {
    Encoder e;
    e.OSStart(1, 2, {});
    e.Fork(1, 1, 2);
    e.Exec(1, 2, "/bin/sh");
    e.Call(1, 0x400000, false);
    e.Return(1, 0x400010, true);
    return e;
}

Encoder Interrupts() {
    Encoder e;
    e.IrqStart(2, 0x180);
    e.Control(2, 0xC3, 1);
    e.IrqStart(2, 0x180);
    e.IrqEnd(2, 0x190);
    e.IrqEnd(2, 0x190);
    e.All(2, 0x2000, false, 0);
    e.Tags(0x21, {7, 0, 0, 0, 0, 5000, 0, 0});
    e.Mark(2, 0x1234, 0x2004);
    e.RecordMove(2, 4, 3, 0xABCDEF);
    return e;
}

bool WriteSeed(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// The header of every thread traced, one of counters and odd controls, the lines as a dump
// heads them, and one cut inside a value.
bool WriteHeaderSeeds(const std::string& folder) {
    Encoder plain;
    Encoder counters;
    for (unsigned i = 1; i < 16; ++i) {
        counters.registers[i] = 0x01000193u * i;
    }
    counters.registers[10] = 0x202;
    counters.registers[14] = 0;
    std::string dump;
    std::string text = counters.HeaderText();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at) + 1;
        dump += "# " + text.substr(at, end - at);
        at = end;
    }
    return WriteSeed(folder + "all_traced", plain.HeaderText()) &&
           WriteSeed(folder + "counters", text) && WriteSeed(folder + "dump_lines", dump) &&
           WriteSeed(folder + "cut_value", text.substr(0, text.find("TTCTRL_T1") + 14));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: korva_trace_seeds <folder> [<header folder>]\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const Encoder interleaved = Encoder::Interleave({UlvixStart(), LinuxStart(), Interrupts()});
    // A stream cut inside its last record, and one with a word of no kind inside.
    std::string cut = Interrupts().Stream();
    cut.resize(cut.size() - 3);
    std::string unknown = LinuxStart().Stream();
    unknown.insert(10, std::string("\x00\x90\x34\xC2", 4));
    bool ok = WriteSeed(folder + "ulvix_start", UlvixStart().Stream()) &&
              WriteSeed(folder + "linux_start", LinuxStart().Stream()) &&
              WriteSeed(folder + "interrupts", Interrupts().Stream()) &&
              WriteSeed(folder + "interleaved", interleaved.Stream()) &&
              WriteSeed(folder + "cut_short", cut) && WriteSeed(folder + "unknown_word", unknown);
    if (ok && argc == 3) {
        ok = WriteHeaderSeeds(std::string(argv[2]) + "/");
    }
    return ok ? 0 : 1;
}
