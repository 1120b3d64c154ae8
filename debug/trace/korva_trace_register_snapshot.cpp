/*
 * Turns the register words into header text and back. The header_lines table drives both
 * directions: writing walks it for labels and order, while reading first gathers the stream's
 * lines by name and then looks up each table name, so the order of the input does not matter. The
 * file functions add the file name and the opening of the stream, and the thread queries work on
 * the words in memory alone.
 */
#include "debug/trace/korva_trace_register_snapshot.h"

#include "symbols/split_string.h"

#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

namespace {

// The label is written exactly as it stands, padding and tabs included. The name must equal the
// label's part before the '=' once trimmed, or a written line would not be found again on reading.
struct HeaderLine {
    const char* label;
    const char* name;
    KorvaTraceRegisterSnapshot::Word word;
};

using Snapshot = KorvaTraceRegisterSnapshot;

// The header file's lines in their order; the labels already end in "0x".
const HeaderLine header_lines[Snapshot::kWords] = {
    {"VERSION_NO = 0x", "VERSION_NO", Snapshot::VERSION_NO},
    {"GTEXEC     = 0x", "GTEXEC", Snapshot::GTEXEC},
    {"PERF_CNT_0 = 0x", "PERF_CNT_0", Snapshot::PERF_CNT_0},
    {"PERF_ICORE_0 = 0x", "PERF_ICORE_0", Snapshot::PERF_ICORE_0},
    {"PERF_CHANNEL_0 = 0x", "PERF_CHANNEL_0", Snapshot::PERF_CHANNEL_0},
    {"PERF_CNT_1 = 0x", "PERF_CNT_1", Snapshot::PERF_CNT_1},
    {"PERF_ICORE_1 = 0x", "PERF_ICORE_1", Snapshot::PERF_ICORE_1},
    {"PERF_CHANNEL_1 = 0x", "PERF_CHANNEL_1", Snapshot::PERF_CHANNEL_1},
    {"TTCTRL_T0  = 0x", "TTCTRL_T0", Snapshot::TTCTRL_T0},
    {"TTEXEC_T0  = 0x", "TTEXEC_T0", Snapshot::TTEXEC_T0},
    {"TTCTRL_T1\t= 0x", "TTCTRL_T1", Snapshot::TTCTRL_T1},
    {"TTEXEC_T1\t= 0x", "TTEXEC_T1", Snapshot::TTEXEC_T1},
    {"TTCTRL_T2\t= 0x", "TTCTRL_T2", Snapshot::TTCTRL_T2},
    {"TTEXEC_T2\t= 0x", "TTEXEC_T2", Snapshot::TTEXEC_T2},
    {"TTCTRL_T3\t= 0x", "TTCTRL_T3", Snapshot::TTCTRL_T3},
    {"TTEXEC_T3\t= 0x", "TTEXEC_T3", Snapshot::TTEXEC_T3},
};

constexpr std::uint32_t thread_trace_bits = 0x600;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// 99 lies above every base in use, so a character that is no digit ends the digit loop of
// ParseHeaderNumber by the same comparison as a digit too large for the base.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

// The value text as a C number of 32 bits; false when it is none or does not fit.
bool ParseHeaderNumber(const std::string& text, std::uint32_t& value) {
    // "0x1F" gives 31, "017" gives 15 and "17" gives 17. A bare "0x" is too short for the
    // hexadecimal case, goes on as octal and fails at the 'x'.
    std::size_t at = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        at = 1;
    }
    std::uint64_t number = 0;
    const std::size_t first = at;
    for (; at < text.size() && DigitValue(text[at]) < static_cast<int>(base); ++at) {
        number = number * base + static_cast<unsigned>(DigitValue(text[at]));
        // Checked after each digit, so the number is below 2^32 before the next multiplication and
        // the 64-bit sum cannot wrap. "0xFFFFFFFF" passes; one more digit is refused.
        if (number > 0xFFFFFFFFu) {
            return false;
        }
    }
    // Decimal and hexadecimal need at least one digit, which refuses empty text. In octal the
    // leading 0 already is one, so a 0 followed only by blanks is still the number 0.
    if (at == first && base != 8) {
        return false;
    }
    for (; at < text.size(); ++at) {
        if (!IsBlank(text[at])) {
            return false;
        }
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

} // namespace

void KorvaTraceRegisterSnapshot::Write(std::ostream& out, const std::string& prefix) const {
    for (const HeaderLine& line : header_lines) {
        const std::uint32_t word = line.word == VERSION_NO ? kVersion : words[line.word];
        // Eight digits, the newline and the terminator take 10 of the 16 bytes.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08x\n", static_cast<unsigned>(word));
        out << prefix << line.label << digits;
    }
}

std::string KorvaTraceRegisterSnapshot::ToText(const std::string& prefix) const {
    std::ostringstream text;
    Write(text, prefix);
    return text.str();
}

bool KorvaTraceRegisterSnapshot::Read(std::istream& in) {
    if (!in.good()) {
        return false;
    }
    // The lines are gathered here before any word is touched, so a stream that fails midway leaves
    // the old words whole.
    std::map<std::string, std::string> lines;
    std::string line;
    while (in.good() && std::getline(in, line)) {
        const std::vector<std::string> parts = symbols::SplitString(line, '=');
        if (parts.size() == 2) {
            // A name that occurs twice keeps its last value. Only blanks are trimmed, so a name
            // keeps a prefix its line was written with and then matches no table name.
            lines[Trimmed(parts[0])] = Trimmed(parts[1]);
        }
    }
    // A stream that failed to read (a directory opened as a file) holds no header.
    if (in.bad()) {
        return false;
    }
    // Every word is replaced, and a name without a line gives 0 rather than the word's former
    // value. An empty stream therefore succeeds with all words 0.
    for (const HeaderLine& header : header_lines) {
        words[header.word] = LookupHeaderValue(lines, header.name);
    }
    return true;
}

std::uint32_t KorvaTraceRegisterSnapshot::ThreadControl(unsigned thread) const {
    // TTCTRL and TTEXEC alternate in Word, hence the step of 2: thread 3 reads TTCTRL_T0 + 6,
    // which is TTCTRL_T3. The 0 for other threads makes both bit tests below false.
    return thread < 4 ? words[TTCTRL_T0 + 2 * thread] : 0;
}

bool KorvaTraceRegisterSnapshot::IsThreadTraceSelected(unsigned thread) const {
    return (ThreadControl(thread) & thread_trace_bits) != 0;
}

bool KorvaTraceRegisterSnapshot::ThreadControlBit1(unsigned thread) const {
    return (ThreadControl(thread) & 2u) != 0;
}

std::string HeaderFileName(const std::string& traceFile) {
    return traceFile + ".hdr";
}

bool WriteHeaderFile(const std::string& traceFile, const std::string& text) {
    std::ofstream out(HeaderFileName(traceFile), std::ios::trunc);
    if (out.is_open()) {
        out << text;
    }
    return out.is_open();
}

bool ReadHeaderFile(const std::string& traceFile, KorvaTraceRegisterSnapshot& snapshot) {
    std::ifstream in(HeaderFileName(traceFile));
    return in.is_open() && snapshot.Read(in);
}

// A missing name, text that is no number and a true 0 all give 0, so a caller cannot tell them
// apart by the result.
std::uint32_t LookupHeaderValue(const std::map<std::string, std::string>& lines,
                                const std::string& name) {
    const auto found = lines.find(name);
    std::uint32_t value = 0;
    if (found == lines.end() || !ParseHeaderNumber(found->second, value)) {
        return 0;
    }
    return value;
}
