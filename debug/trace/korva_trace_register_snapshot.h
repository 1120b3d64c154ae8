#pragma once

// The trace registers in force during a capture, as a raw trace file's header file beside it
// (the raw file's name with ".hdr" appended) holds them: one "label = 0x%08x" line per
// register, in a fixed order that is not the words' order. The same lines, with the "# "
// prefix, head a text dump. Reading takes "name = value" lines and lets the names find their
// words, so a line it does not know only leaves its word 0.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

class KorvaTraceRegisterSnapshot {
public:
    enum Word : unsigned {
        VERSION_NO,
        GTEXEC,
        PERF_CNT_0,
        PERF_CNT_1,
        PERF_CHANNEL_0,
        PERF_CHANNEL_1,
        PERF_ICORE_0,
        PERF_ICORE_1,
        TTCTRL_T0,
        TTEXEC_T0,
        TTCTRL_T1,
        TTEXEC_T1,
        TTCTRL_T2,
        TTEXEC_T2,
        TTCTRL_T3,
        TTEXEC_T3,
        kWords,
    };
    // The version every header file is written with, whatever word 0 holds.
    static constexpr std::uint32_t kVersion = 0x00010000;
    // A target's word 0 until a header file was read.
    static constexpr std::uint32_t kNoVersion = 0xFFFFFFFF;

    std::array<std::uint32_t, kWords> words{};

    void Write(std::ostream& out, const std::string& prefix) const;
    std::string ToText(const std::string& prefix) const;
    // Fills every word from the stream's lines; false, with the words unchanged, when the
    // stream is not good at the start or fails to read.
    bool Read(std::istream& in);

    // TTCTRL of hardware thread 0 to 3; 0 for any other.
    std::uint32_t ThreadControl(unsigned thread) const;
    // The thread's TTCTRL selects trace (bit 9 or 10).
    bool IsThreadTraceSelected(unsigned thread) const;
    bool ThreadControlBit1(unsigned thread) const;
};

std::string HeaderFileName(const std::string& traceFile);
// Writes the text as the trace file's header file, truncating it; whether the file opened.
bool WriteHeaderFile(const std::string& traceFile, const std::string& text);
// Reads the trace file's header file into the snapshot; false, leaving it as it was, when the
// file does not open or cannot be read.
bool ReadHeaderFile(const std::string& traceFile, KorvaTraceRegisterSnapshot& snapshot);
// The number a header line gave the name, read with the base its prefix says as in C ("0x"
// hexadecimal, a leading "0" octal, else decimal); 0 when the name is missing or its text is no
// number that fits 32 bits unsigned (no sign is taken).
std::uint32_t LookupHeaderValue(const std::map<std::string, std::string>& lines,
                                const std::string& name);
