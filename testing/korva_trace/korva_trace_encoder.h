#pragma once

// An encoder of Korva real-time trace streams for the tests: a scenario of hardware threads
// (calls, returns, register moves, control and trace-all records, interrupt starts and ends,
// counters in tag records, operating-system events with their names and words) becomes the
// raw byte stream and its ".hdr" register file, while the encoder keeps what a reader must
// find in it: every record with its words, the event type each data record was written as,
// and the operating-system events with the data words they took. What a history makes of it is
// the history model's (korva_history_model.h).
// Its record layout is written here from the format's rules, apart from the decoder's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korva_trace_stand_in {

// Record kinds by the top four bits of the control word.
enum Kind : unsigned {
    kTagKind = 0,
    kControlKind = 8,
    kMarkKind = 10,
    kMoveKind = 11,
    kRecordKind = 13,
    kReleaseKind = 14,
    kAllKind = 15,
};

struct Record {
    std::uint16_t word = 0;
    bool tagRecord = false;
    std::array<std::uint16_t, 8> tagValues{};
    bool hasPC = false;
    bool hasTag = false;
    std::uint32_t pc = 0;
    std::uint32_t tagWord = 0;
    // The data words the kind carries (0, 1 or 2).
    unsigned dataWords = 0;
    std::uint32_t dataLow = 0;
    std::uint32_t dataHigh = 0;
    unsigned thread = 0;
    // The event type the record was written as (tag records: 0).
    unsigned eventType = 0;
    // The record carries a word of the operating-system event before it on its thread.
    bool taken = false;
    std::string bytes;
};

struct OSEvent {
    unsigned thread = 0;
    std::uint32_t word = 0;
    std::vector<std::uint32_t> words;
    // The mark record and the records that carry the words.
    std::size_t markRecord = 0;
    std::vector<std::size_t> wordRecords;
    // The name a create thread or exec event gives; empty otherwise.
    std::string name;
    unsigned eventType = 0;
};

class Encoder {
public:
    // The trace registers of the ".hdr" file: TTCTRL and TTEXEC per thread, GTEXEC, counters.
    std::array<std::uint32_t, 16> registers{};

    Encoder();

    // A tag record of the values whose bits are set in the mask, lowest first; bits 13 to 8 of
    // its control word are timerLow (six more timer bits under a wide timer).
    std::size_t Tags(std::uint8_t mask, const std::array<std::uint16_t, 8>& values,
                     unsigned timerLow = 0);
    // A tag record with all eight counters: time, P0, P1, Is, Is 0 to Is 3.
    std::size_t Counters(const std::array<std::uint16_t, 8>& values) { return Tags(0xFF, values); }
    // A data record; bits 11 to 4 of its control word are given (unit and register, or the
    // control code). pc and tag are written when hasPC and hasTag are set.
    std::size_t Data(Kind kind, unsigned thread, unsigned bits11to4, bool hasPC, std::uint32_t pc,
                     bool hasTag, std::uint32_t tag, std::uint32_t low = 0, std::uint32_t high = 0);

    std::size_t Move(unsigned thread, unsigned unit, unsigned reg, std::uint32_t value,
                     std::uint32_t pc);
    // A move to the frame pointer (unit 3 register 1) or the return pointer (unit 2 register 4).
    std::size_t Call(unsigned thread, std::uint32_t pc, bool framePointer);
    // A move or release of unit 1 register 4.
    std::size_t Return(unsigned thread, std::uint32_t pc, bool release);
    std::size_t Control(unsigned thread, unsigned code, std::uint32_t value);
    std::size_t RecordMove(unsigned thread, unsigned unit, unsigned reg, std::uint32_t value);
    // A trace-all record with a PC; its tag word, when tagged, carries the tag flags.
    std::size_t All(unsigned thread, std::uint32_t pc, bool tagged, std::uint8_t tagFlags);
    // Trace-all records tagged as an interrupt's start (in interrupt mode) and end.
    std::size_t IrqStart(unsigned thread, std::uint32_t pc);
    std::size_t IrqEnd(unsigned thread, std::uint32_t pc);
    // A mark record whose word is no operating-system event.
    std::size_t Mark(unsigned thread, std::uint32_t value, std::uint32_t pc);

    // A mark record with the event word, then one "TREC" record per word on the same thread.
    std::size_t Event(unsigned thread, unsigned code, unsigned subCode,
                      const std::vector<std::uint32_t>& words);
    std::size_t OSStart(unsigned thread, unsigned system, const std::vector<std::uint32_t>& words);
    std::size_t ContextSwitch(unsigned thread, std::uint32_t time, std::uint32_t handle);
    std::size_t CreateThread(unsigned thread, std::uint32_t handle, const std::string& name);
    std::size_t DeleteThread(unsigned thread, std::uint32_t handle);
    std::size_t Fork(unsigned thread, std::uint32_t parent, std::uint32_t child);
    std::size_t Exec(unsigned thread, std::uint32_t handle, const std::string& name);

    // The records of the encoders in turn, one of each while any is left; the model follows.
    static Encoder Interleave(const std::vector<Encoder>& parts);

    const std::vector<Record>& Records() const { return records_; }
    const std::vector<OSEvent>& OSEvents() const { return events_; }
    std::string Stream() const;
    // The words the thread's events took, in stream order.
    std::vector<std::uint32_t> EventWords(unsigned thread) const;
    // The ".hdr" text of the registers.
    std::string HeaderText() const;
    // Writes the stream to the path and the header beside it (path + ".hdr"); false on failure.
    bool Write(const std::string& path) const;

    // A name as event words: four characters a word, the first in the lowest byte, ended by a
    // zero byte.
    static std::vector<std::uint32_t> NameWords(const std::string& name);
    static std::uint32_t EventWord(unsigned code, unsigned subCode, unsigned words);

private:
    std::size_t Add(Record record);

    std::vector<Record> records_;
    std::vector<OSEvent> events_;
};

// Four threads' records interleaved: Ulvix with a long thread name and a switch, Linux with a
// fork and an exec, a syscall of six words with an interrupt, and an IRQ event before a switch
// with counters between.
Encoder InterleavedThreads();

// Rounds of one record of each kind a dump prints, over the four threads: counters, a call or
// return, a control record, a register move, tags, an all-threads record, a mark and a data
// record, their values changing with the round.
Encoder RecordKindRounds(unsigned rounds);

} // namespace korva_trace_stand_in
