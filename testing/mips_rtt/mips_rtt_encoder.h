#pragma once

// An encoder of MIPS real-time trace files for the tests: the executed PCs of one or more
// hardware threads become a trace file (with or without its "MIP" header, of record version 0,
// 1 or 2), interleaved with mode changes, performance counter records and Ulvix user trace
// words, while the encoder keeps what a loader must store of it, thread by thread. The layout
// and the rules of what is kept are written here from the format's rules, apart from the loader.

#include <cstdint>
#include <string>
#include <vector>

namespace mips_rtt_stand_in {

// Sample kinds the encoder writes.
enum Kind : std::uint32_t {
    kPcKind = 1,
    kInitModeKind = 21,
    kModeChangeKind = 22,
    kUserTraceKind = 23,
    kCounterKind = 26,
};

struct Record {
    std::uint64_t frame = 0;
    std::uint64_t address = 0;
    std::uint64_t data = 0;
    std::uint32_t kind = 0;
    std::uint32_t attributes = 0;
    std::uint32_t counterIndex = 0;
    std::uint32_t eventId = 0;
    std::uint32_t asid = 0;
    std::uint32_t instruction = 0;
};

// A hardware thread: its core and TC, and the ASID its records carry (the attribute byte up to
// version 1, the ASID word from version 2 on).
struct Thread {
    std::uint32_t core = 0;
    std::uint32_t tc = 0;
    std::uint32_t asid = 0;
};

// What a loader stores of a record.
struct Stored {
    std::uint64_t frame = 0;
    std::uint64_t address = 0;
    std::uint64_t data = 0;
    std::uint32_t kind = 0;
    // The ASID the stored sample carries: that of the thread's latest mode record up to version
    // 1, the record's own from version 2 on.
    std::uint32_t task = 0;
    // The Ulvix event text of a sample that started a complete event; empty otherwise.
    std::string event;
};

struct Scenario {
    std::uint32_t version = 2;
    bool header = true;
    char endian = 'B';
    std::vector<Thread> threads{Thread{}};
    // PCs of a thread written before the next thread's turn.
    std::uint32_t chunk = 5;
    // A mode change, a counter record, an Ulvix event after every so many PCs of a thread; 0
    // for none.
    std::uint32_t modeEvery = 0;
    std::uint32_t counterEvery = 0;
    std::uint32_t ulvixEvery = 0;
    // The Ulvix id encoding the events are written in (the newer counts kinds from 0x80000000
    // one lower), and whether a context switch takes 3 words (newer) or 5.
    bool newEncoding = true;
    // Bytes cut from the end of the file: a short last record.
    std::uint32_t cut = 0;
};

struct Encoded {
    std::string bytes;
    std::vector<Record> records;
    // Per thread in the order a loader numbers them (first appearance), what it stores.
    std::vector<std::vector<Stored>> stored;
};

// The record's bytes for the version: 32 up to version 1, 56 after, big-endian fields.
std::string RecordBytes(const Record& record, std::uint32_t version);
std::string HeaderBytes(char endian, std::uint32_t version);

// Every thread runs the whole PC list.
Encoded Encode(const Scenario& scenario, const std::vector<std::uint64_t>& pcs);

// The model's threads as JSON: [[[frame, address, data, kind, task, event], ...], ...].
std::string StoredJson(const Encoded& encoded);

} // namespace mips_rtt_stand_in
