#include "simulators/session/ruv_log_format.h"

#include "simulators/tests/support/target_word_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t texts_base = 0x4000;

// One argument of a call, as the program passes it and as python3 gets it.
struct argument {
    enum kind_type { signed_int, unsigned_int, text, real } kind;
    long long number = 0;
    std::string string;
    double value = 0;
};

argument i(long long v) {
    return {argument::signed_int, v, {}, 0};
}
argument u(unsigned long long v) {
    return {argument::unsigned_int, static_cast<long long>(v), {}, 0};
}
argument s(const std::string& v) {
    return {argument::text, 0, v, 0};
}
argument d(double v) {
    return {argument::real, 0, {}, v};
}

struct format_case {
    std::string format;
    std::vector<argument> arguments;
};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (const unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string unhex(const std::string& h) {
    std::string bytes;
    for (std::size_t k = 0; k + 1 < h.size(); k += 2) {
        bytes += static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16));
    }
    return bytes;
}

class RuvLogFormatTest : public ::testing::Test {
protected:
    sim_test::target_word_memory memory;
    std::uint32_t next_text = texts_base;

    std::uint32_t place_text(const std::string& text) {
        const std::uint32_t at = next_text;
        memory.place(at, text);
        next_text += static_cast<std::uint32_t>(text.size() + 0x10) & ~3u;
        return at;
    }

    // The call's words: the format's address, then the arguments, a double starting at an
    // even word.
    std::vector<std::uint32_t> words_of(const format_case& c) {
        std::vector<std::uint32_t> words = {place_text(c.format)};
        for (const argument& a : c.arguments) {
            switch (a.kind) {
            case argument::signed_int:
            case argument::unsigned_int:
                words.push_back(static_cast<std::uint32_t>(a.number));
                break;
            case argument::text:
                words.push_back(place_text(a.string));
                break;
            case argument::real: {
                if (words.size() % 2 != 0) {
                    words.push_back(0);
                }
                std::uint64_t bits;
                std::memcpy(&bits, &a.value, sizeof bits);
                words.push_back(static_cast<std::uint32_t>(bits >> 32));
                words.push_back(static_cast<std::uint32_t>(bits));
                break;
            }
            }
        }
        return words;
    }

    std::string format(const format_case& c) {
        return simulator::format_ruv_log(3, words_of(c), memory);
    }
};

// python3 formats each case; its results, one per case, in order.
std::vector<std::string> python_results(const std::vector<format_case>& cases) {
    std::string script = "import sys\nresults = []\n";
    for (const format_case& c : cases) {
        std::string args;
        for (const argument& a : c.arguments) {
            char value[64];
            switch (a.kind) {
            case argument::signed_int:
            case argument::unsigned_int:
                args += std::to_string(a.number);
                break;
            case argument::text:
                args += "bytes.fromhex('" + hex(a.string) + "').decode('latin-1')";
                break;
            case argument::real:
                std::snprintf(value, sizeof value, "float.fromhex('%a')", a.value);
                args += value;
                break;
            }
            args += ", ";
        }
        script += "results.append(bytes.fromhex('" + hex(c.format) + "').decode('latin-1') % (" +
                  args + "))\n";
    }
    script += "for r in results:\n    sys.stdout.write(r.encode('latin-1').hex() + '\\n')\n";
    char path[] = "/tmp/ruv_log_format_XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path) << script;
    std::vector<std::string> results;
    FILE* pipe = ::popen((std::string("python3 ") + path).c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe != nullptr) {
        char line[1 << 14];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::string l(line);
            if (!l.empty() && l.back() == '\n') {
                l.pop_back();
            }
            results.push_back(unhex(l));
        }
        EXPECT_EQ(::pclose(pipe), 0);
    }
    std::remove(path);
    return results;
}

TEST_F(RuvLogFormatTest, AcceptedFormsPrintAsPythonPercentFormattingDoes) {
    const std::vector<format_case> cases = {
        {"plain text", {}},
        {"x=%d.", {i(-1)}},
        {"%i %u", {i(-2), u(4294967294u)}},
        {"%x %X %o %c", {u(255), u(171), u(8), i('A')}},
        {"%+d % d %05d %-4d| %.3d", {i(5), i(5), i(42), i(7), i(7)}},
        {"%#x %#X %#5x|", {u(255), u(171), u(10)}},
        {"%*d|%-*d|", {i(6), i(42), i(5), i(3)}},
        {"%*.*d|%.*s|", {i(4), i(3), i(7), i(2), s("abcdef")}},
        {"%-8s|%8s|%.2s|%5.1s|", {s("ab"), s("cd"), s("abcdef"), s("xyz")}},
        {"100%% done, %%d stays", {}},
        {"%ld %hd %lu %hx %li", {i(5), i(70000), u(7), u(0x12345), i(-9)}},
        {"%5.2f|%e|%G|%g", {d(3.14159), d(1.5), d(1e-20), d(100000.0)}},
        {"%d %f %Lf", {i(1), d(2.5), d(-0.125)}},
        {"%F|%E|%10.4f|%-10.2e|%+.3g", {d(2.5), d(12345.678), d(3.0), d(-7.25), d(0.000123456)}},
        {"%c%c%c %3c|%-3c|", {i('x'), i('y'), i('z'), i('q'), i('r')}},
        {"%s and %s: %d%%", {s("one"), s("two"), i(50)}},
        {"%e %g", {d(-1e300), d(1e-300)}},
    };
    const std::vector<std::string> expected = python_results(cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].format);
        EXPECT_EQ(format(cases[k]), expected[k]);
    }
}

TEST_F(RuvLogFormatTest, HostileFormatsAreShownOrBoundedNeverHandedOn) {
    struct hostile_case {
        format_case call;
        std::string expected;
    };
    const std::string forty_s = [] {
        std::string f;
        for (int k = 0; k < 40; ++k) {
            f += "%s";
        }
        return f;
    }();
    std::vector<argument> thirty_one;
    for (int k = 0; k < 31; ++k) {
        thirty_one.push_back(s("w"));
    }
    const std::vector<hostile_case> cases = {
        {{"%hhn|%d", {i(1), i(2)}}, "%hhn|1"},
        {{"%1$s|%d", {i(4)}}, "%1$s|4"},
        {{"%lld|%qd|%S|%y", {i(5)}}, "%lld|%qd|%S|%y"},
        {{"a%n|%d", {u(0x2000), i(2)}}, "a|2"}, // the count's address is used up, not written
        {{forty_s, thirty_one}, std::string(31, 'w')},
        {{"%1*d|%*5d|%.1*d", {i(3), i(4)}}, "%1*d|%*5d|%.1*d"},
        {{"abc%", {}}, "abc%"},
        {{"abc%-5", {}}, "abc%-5"},
        {{"a%db%dc", {i(1)}}, "a1b"},
        {{"a%*d", {}}, "a"},
        {{"a%f", {i(0)}}, "a"}, // a double needs both of its words
        {{"%p|%12p|", {u(0x1234), u(0xAB)}}, "0x00001234|  0x000000ab|"},
        {{"%99999999999d", {i(1)}}, std::string(999, ' ') + "1"},
        {{"%*d", {u(0x80000000), i(1)}}, "1" + std::string(999, ' ')},
        {{"%.99999999d", {i(1)}}, std::string(999, '0') + "1"},
        {{"%.5000f", {d(1.0)}}, "1." + std::string(998, '0')},
        {{"%s", {s(std::string(5000, 'z'))}}, std::string(1000, 'z')},
        {{"%.*s|", {i(-1), s("abc")}}, "abc|"}, // a negative precision counts as none
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.call.format.substr(0, 40));
        EXPECT_EQ(format(c.call), c.expected);
    }
}

TEST_F(RuvLogFormatTest, LongFormatsAndOutputsStopAtTheBound) {
    const std::string long_format(3000, 'f');
    EXPECT_EQ(format({long_format, {}}), std::string(simulator::ruv_log_max_text, 'f'));
    std::string many;
    for (int k = 0; k < 400; ++k) {
        many += "%8d";
    }
    std::vector<argument> words(31, i(1));
    EXPECT_EQ(format({many, words}).size(), 31u * 8u);
    EXPECT_EQ(simulator::format_ruv_log(0, {}, memory), "");
}

} // namespace
