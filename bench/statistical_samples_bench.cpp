// The statistical profiler's sample path and the MIPS opcode walk, each beside a peer, on the
// cross libc.so.6 of Debian's libc6-mips-cross (big-endian MIPS32).
//
// Samples: ten million 'C' records as the board's MIPS profiler writes them (10 bytes: PC and
// ASID, fields little-endian), their PCs spread in three ways over libc (loops of functions,
// whole functions, the whole .text: see Spread), go in
// 32 KiB chunks (the collector's reads) through the sample decoder and are charged, each chunk
// under one hold of the lock as the collector's attribution does, to libc's functions as the MIPS
// nm lists them (sized dynamic symbols). Beside it, bench/statistical_samples_reference.py counts
// the same records per function with struct and bisect. Both count per function; the counts must
// agree, and the samples in no function must be those charged outside the known functions. Goal: at
// least 20 times the reference's records per second for records as a profiled program gives them
// (its time in loops: the first spread); the wider spreads, which hit most addresses of libc, are
// shown beside it without a goal.
//
// Opcode walks: WalkMips32Opcode (MIPS32 release 2) on every word of libc's .text, beside
// `objdump -d` of the same section into /dev/null; instructions per second of each.
//
// Each side runs three rounds, taken in turns, and the best counts.
//   build/release/bench/statistical_samples_bench [--libc=<file>] [--records=<count>]
//       [--spread=<loops|functions|text>]   (one spread only)

#include "disasm/mips32_opcode_table.h"
#include "scripting/handler/trace/sample_attribution.h"
#include "scripting/handler/trace/statistical_samples.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <tuple>
#include <vector>

#include "bench/scratch_directory.h"

#ifndef XQ_SOURCE_DIR
#define XQ_SOURCE_DIR "."
#endif

namespace {

using clock_type = std::chrono::steady_clock;
using Scripting::ReferenceFrame;
using Scripting::SampleDecoder;
using Scripting::SampleFamily;
using Scripting::StatisticalSharedData;

constexpr double goal = 20.0;
constexpr int rounds = 3;
constexpr std::size_t chunk_size = 32768;
constexpr std::uint16_t board_flags = 0x5005; // PC (32-bit) and ASID, and the board's mode bits

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        Fail("cannot run " + command);
    }
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) {
        text.append(buffer, n);
    }
    if (pclose(pipe) != 0) {
        Fail(command + " failed");
    }
    return text;
}

struct Section {
    std::uint64_t address = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The .text section as objdump -h lists it.
Section TextSection(const std::string& libc) {
    const std::string listed = Output("mips-linux-gnu-objdump -h " + libc);
    const std::regex line(
        R"(\s+\d+\s+\.text\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+))");
    std::smatch found;
    if (!std::regex_search(listed, found, line)) {
        Fail("objdump lists no .text in " + libc);
    }
    Section text;
    text.size = std::stoull(found[1], nullptr, 16);
    text.address = std::stoull(found[2], nullptr, 16);
    text.offset = std::stoull(found[3], nullptr, 16);
    return text;
}

struct Function {
    std::uint64_t start;
    std::uint64_t end;
    std::string name;
};

// The sized function symbols as the reference reads them.
std::vector<Function> Functions(const std::string& libc) {
    std::istringstream listed(Output("mips-linux-gnu-nm -D -S --defined-only " + libc));
    std::vector<Function> functions;
    for (std::string line; std::getline(listed, line);) {
        std::istringstream fields(line);
        std::string address, size, kind, name;
        if (fields >> address >> size >> kind >> name && kind.size() == 1 &&
            std::string("TtWi").find(kind) != std::string::npos) {
            const std::uint64_t start = std::stoull(address, nullptr, 16);
            const std::uint64_t length = std::stoull(size, nullptr, 16);
            if (length != 0) {
                functions.push_back({start, start + length, name});
            }
        }
    }
    if (functions.empty()) {
        Fail("nm lists no sized functions in " + libc);
    }
    return functions;
}

// How the records' PCs spread over libc's .text, from the narrowest.
enum class Spread {
    // Functions drawn by the weights of a Zipf distribution over them, in a random order of
    // rank; in each, a stretch of 16 instructions (a loop) at a fixed random place.
    loops,
    // As loops, but anywhere in the function, and one in ten PCs anywhere in the .text.
    functions,
    // Anywhere in the .text.
    uniform,
};

struct SpreadNames {
    Spread spread;
    const char* option; // for --spread=
    const char* text;
};
constexpr SpreadNames spreads[] = {
    {Spread::loops, "loops", "in loops of Zipf-weighted functions"},
    {Spread::functions, "functions", "anywhere in Zipf-weighted functions"},
    {Spread::uniform, "text", "anywhere in the .text"},
};

// The records' bytes, their PCs instructions of the .text in a fixed pseudo-random order.
std::vector<std::uint8_t> Records(const Section& text, const std::vector<Function>& functions,
                                  Spread spread, std::uint64_t count) {
    constexpr std::uint64_t loop = 16;
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 33;
    };
    std::vector<const Function*> ranked;
    std::vector<std::uint64_t> loopStarts;
    for (const Function& f : functions) {
        ranked.push_back(&f);
    }
    for (std::size_t i = ranked.size(); i > 1; --i) {
        std::swap(ranked[i - 1], ranked[next() % i]);
    }
    std::vector<double> cumulative;
    double total = 0;
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        total += 1.0 / static_cast<double>(i + 1);
        cumulative.push_back(total);
        const std::uint64_t instructions = (ranked[i]->end - ranked[i]->start) / 4;
        loopStarts.push_back(instructions > loop ? next() % (instructions - loop) : 0);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * 10);
    const std::uint64_t words = text.size / 4;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t pc = 0;
        if (spread == Spread::loops || (spread == Spread::functions && next() % 10 != 0)) {
            const double u = static_cast<double>(next()) / 2147483648.0 * total;
            const std::size_t rank = std::min(
                static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), u) -
                                         cumulative.begin()),
                ranked.size() - 1);
            const Function& f = *ranked[rank];
            const std::uint64_t instructions = std::max<std::uint64_t>(1, (f.end - f.start) / 4);
            const std::uint64_t at = spread == Spread::loops
                                         ? loopStarts[rank] + next() % std::min(loop, instructions)
                                         : next() % instructions;
            pc = static_cast<std::uint32_t>(f.start + 4 * at);
        } else {
            pc = static_cast<std::uint32_t>(text.address + 4 * (next() % words));
        }
        const std::uint8_t record[10] = {'C',
                                         10,
                                         static_cast<std::uint8_t>(board_flags),
                                         static_cast<std::uint8_t>(board_flags >> 8),
                                         static_cast<std::uint8_t>(pc),
                                         static_cast<std::uint8_t>(pc >> 8),
                                         static_cast<std::uint8_t>(pc >> 16),
                                         static_cast<std::uint8_t>(pc >> 24),
                                         0,
                                         0};
        bytes.insert(bytes.end(), std::begin(record), std::end(record));
    }
    return bytes;
}

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

// Charges the samples as the collector's attribution does: a chunk under one hold of the shared
// lock.
class Charging : public Scripting::SampleCounter {
public:
    explicit Charging(StatisticalSharedData& shared) : shared_(shared), quiet_(&nothing_) {}

    void CountSamples(const Scripting::DecodedSample* samples, std::size_t count) override {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.AddDecoded(samples, count, quiet_);
    }

    void CountSample(const TargetAddress& address) override {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.AddSample(address, -1);
    }
    void CountContextSample(const TargetAddress& address, const ReferenceFrame& frame) override {
        std::lock_guard<std::mutex> hold(shared_.lock);
        shared_.AddFrameSample(address, frame, quiet_);
    }

private:
    StatisticalSharedData& shared_;
    NullBuffer nothing_;
    std::ostream quiet_;
};

struct Counts {
    std::map<std::string, std::uint64_t> byRange;
    std::uint64_t outside = 0;
    std::uint64_t records = 0;
};

std::string RangeKey(std::uint64_t start, std::uint64_t end) {
    char text[40];
    std::snprintf(text, sizeof text, "%llx-%llx", static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(end));
    return text;
}

// One round through the product: seconds, and the counts read back from the tables.
double ProductRound(const std::vector<std::uint8_t>& bytes, const std::vector<Function>& functions,
                    Counts& counts, std::size_t& addresses) {
    StatisticalSharedData shared;
    for (const Function& f : functions) {
        shared.knownFunctions.Insert(f.name, TargetAddress(f.start, TargetAddress::kind_32),
                                     TargetAddress(f.end, TargetAddress::kind_32), -1, 0,
                                     TargetAddress());
    }
    shared.knownFunctions.LinkNested();
    SampleDecoder decoder;
    Charging charging(shared);
    // The last record is decoded once bytes follow it; these begin no record.
    const std::uint8_t tail[12] = {};
    std::size_t decoded = 0;
    const auto start = clock_type::now();
    for (std::size_t at = 0; at < bytes.size(); at += chunk_size) {
        const std::size_t length = std::min(chunk_size, bytes.size() - at);
        decoded += decoder.Decode(bytes.data() + at, length, SampleFamily::context, false,
                                  TargetAddress::kind_32, charging);
    }
    decoded += decoder.Decode(tail, sizeof tail, SampleFamily::context, false,
                              TargetAddress::kind_32, charging);
    const double seconds = SecondsSince(start);
    counts = Counts();
    counts.records = decoded;
    if (static_cast<std::uint64_t>(shared.sampleCount) != decoded) {
        Fail("the sample count is " + std::to_string(shared.sampleCount) + ", not " +
             std::to_string(decoded));
    }
    addresses = 0;
    for (const auto& [frame, counted] : shared.addressCounts) {
        addresses += counted.size();
    }
    for (const auto& [key, range] : shared.hitFunctions.Entries()) {
        if (range.name == Scripting::kOutsideKnownFunctions) {
            counts.outside += static_cast<std::uint32_t>(range.count);
        } else {
            counts.byRange[RangeKey(range.start.value, range.end.value)] +=
                static_cast<std::uint32_t>(range.count);
        }
    }
    return seconds;
}

// One round of the reference: its own seconds and counts.
double ReferenceRound(const std::string& records, const std::string& libc, Counts& counts) {
    const std::string output =
        Output("/usr/bin/python3 " XQ_SOURCE_DIR "/bench/statistical_samples_reference.py " +
               records + " " + libc);
    const auto number = [&](const std::string& name) {
        const std::regex field("\"" + name + "\": ([0-9.e+-]+)");
        std::smatch found;
        if (!std::regex_search(output, found, field)) {
            Fail("the reference printed no " + name + ": " + output.substr(0, 200));
        }
        return std::stod(found[1]);
    };
    counts = Counts();
    counts.records = static_cast<std::uint64_t>(number("records"));
    counts.outside = static_cast<std::uint64_t>(number("outside"));
    const std::regex entry("\"([0-9a-f]+-[0-9a-f]+)\": ([0-9]+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), entry);
         it != std::sregex_iterator(); ++it) {
        counts.byRange[(*it)[1]] = std::stoull((*it)[2]);
    }
    return number("seconds");
}

void Compare(const Counts& product, const Counts& reference) {
    if (product.records != reference.records) {
        Fail("the product decoded " + std::to_string(product.records) + " records, the reference " +
             std::to_string(reference.records));
    }
    if (product.outside != reference.outside) {
        Fail("the product charged " + std::to_string(product.outside) +
             " samples outside the known functions, the reference found " +
             std::to_string(reference.outside) + " in no function");
    }
    if (product.byRange != reference.byRange) {
        for (const auto& [range, n] : reference.byRange) {
            const auto found = product.byRange.find(range);
            const std::uint64_t m = found == product.byRange.end() ? 0 : found->second;
            if (m != n) {
                Fail("function " + range + ": " + std::to_string(m) + " samples, the reference " +
                     std::to_string(n));
            }
        }
        Fail("the product charged functions the reference does not count");
    }
}

// Walks of every word of the section, as many passes as make a tenth of a second: words a second.
double WalkRound(const std::vector<std::uint32_t>& words, std::uint64_t& decodable) {
    const std::uint32_t config = disasm::Mips32IsaR2 << disasm::Mips32IsaShift;
    std::uint64_t walked = 0;
    decodable = 0;
    const auto start = clock_type::now();
    double seconds = 0;
    do {
        std::uint64_t ok = 0;
        for (const std::uint32_t word : words) {
            const disasm::OpcodeEntry* entry = nullptr;
            ok += disasm::WalkMips32Opcode(word, config, entry) == 0 ? 1 : 0;
        }
        decodable = ok;
        walked += words.size();
        seconds = SecondsSince(start);
    } while (seconds < 0.1);
    return static_cast<double>(walked) / seconds;
}

double ObjdumpRound(const std::string& libc) {
    const std::string command = "mips-linux-gnu-objdump -d -j .text " + libc + " > /dev/null";
    const auto start = clock_type::now();
    if (std::system(command.c_str()) != 0) {
        Fail(command + " failed");
    }
    return SecondsSince(start);
}

struct SampleFigures {
    double product = 1e9;
    double reference = 1e9;
    std::size_t addresses = 0;
};

// Three rounds of each side over the records of one PC spread.
SampleFigures MeasureSamples(const Section& text, const std::vector<Function>& functions,
                             Spread spread, std::uint64_t recordCount, const std::string& libc,
                             const std::string& folder) {
    const std::vector<std::uint8_t> bytes = Records(text, functions, spread, recordCount);
    const std::string recordsFile = folder + "/records.bin";
    {
        std::ofstream out(recordsFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            Fail("cannot write " + recordsFile);
        }
    }
    SampleFigures figures;
    for (int round = 0; round < rounds; ++round) {
        Counts ours;
        Counts theirs;
        figures.product =
            std::min(figures.product, ProductRound(bytes, functions, ours, figures.addresses));
        figures.reference = std::min(figures.reference, ReferenceRound(recordsFile, libc, theirs));
        Compare(ours, theirs);
    }
    std::filesystem::remove(recordsFile);
    return figures;
}

int Run(const std::string& libc, std::uint64_t recordCount, const std::string& only) {
    const Section text = TextSection(libc);
    const std::vector<Function> functions = Functions(libc);
    // The records' file (100 MB) for the reference lives in memory.
    xq_bench::scratch_directory scratch("statistical-samples", "/dev/shm");

    std::vector<std::uint32_t> words;
    {
        std::ifstream in(libc, std::ios::binary);
        std::vector<char> raw(text.size);
        in.seekg(static_cast<std::streamoff>(text.offset));
        in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
        if (!in) {
            Fail("cannot read the .text of " + libc);
        }
        for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(raw.data() + i);
            words.push_back(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                            std::uint32_t{b[2]} << 8 | b[3]);
        }
    }

    std::vector<std::tuple<Spread, const char*, SampleFigures>> measured;
    for (const SpreadNames& spread : spreads) {
        if (!only.empty() && only != spread.option) {
            continue;
        }
        measured.emplace_back(
            spread.spread, spread.text,
            MeasureSamples(text, functions, spread.spread, recordCount, libc, scratch.path()));
    }
    double walks = 0;
    double objdump = 1e9;
    std::uint64_t decodable = 0;
    for (int round = 0; round < rounds; ++round) {
        walks = std::max(walks, WalkRound(words, decodable));
        objdump = std::min(objdump, ObjdumpRound(libc));
    }

    const double records = static_cast<double>(recordCount);
    std::printf("libc: %s, .text %llu bytes, %zu sized functions; %llu records a run\n",
                libc.c_str(), static_cast<unsigned long long>(text.size), functions.size(),
                static_cast<unsigned long long>(recordCount));
    bool met = true;
    for (const auto& [spreadKind, spreadText, f] : measured) {
        const double ours = records / f.product;
        const double theirs = records / f.reference;
        std::printf("PCs %s (%zu addresses):\n", spreadText, f.addresses);
        std::printf("  %-42s %14.0f records/s (%.3f s)\n", "decoder and attribution (C++)", ours,
                    f.product);
        std::printf("  %-42s %14.0f records/s (%.3f s)\n", "struct and bisect (python3)", theirs,
                    f.reference);
        if (spreadKind == Spread::loops) {
            std::printf("  %-42s %14.1f (goal %.0f)\n", "ratio", ours / theirs, goal);
            met = met && ours / theirs >= goal;
        } else {
            std::printf("  %-42s %14.1f (no goal)\n", "ratio", ours / theirs);
        }
    }
    const double objdumpRate = static_cast<double>(words.size()) / objdump;
    std::printf("Opcode walks of the .text's %zu words (%llu decodable):\n", words.size(),
                static_cast<unsigned long long>(decodable));
    std::printf("  %-42s %14.0f words/s\n", "WalkMips32Opcode (MIPS32 release 2)", walks);
    std::printf("  %-42s %14.0f words/s (%.3f s)\n", "objdump -d -j .text > /dev/null", objdumpRate,
                objdump);
    std::printf("  %-42s %14.1f\n", "ratio", walks / objdumpRate);
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string libc = "/usr/mips-linux-gnu/lib/libc.so.6";
    std::uint64_t records = 10000000;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--libc=", 0) == 0) {
            libc = argument.substr(7);
        } else if (argument.rfind("--records=", 0) == 0) {
            records = std::stoull(argument.substr(10));
        } else if (argument.rfind("--spread=", 0) == 0) {
            only = argument.substr(9);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--libc=<file>] [--records=<count>] [--spread=<loops|functions|text>]\n",
                argv[0]);
            return 2;
        }
    }
    try {
        return Run(libc, records, only);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "statistical_samples_bench: %s\n", e.what());
        return 2;
    }
}
