#include "cores/korva/ruv_service_handler.h"

#include "cores/access/channel_manager.h"
#include "cores/korva/context_korva.h"
#include "cores/korva/execution_korva.h"
#include "cores/korva/ruv_memory.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using korva_test::korva_rig;
using korva_test::rig_options;
using xq_testing::korva_port_model;
namespace ins = xq_testing::korva_instruction;
namespace unit = xq_testing::korva_unit;
namespace state = korva::thread_state;

constexpr std::uint32_t program = 0x1000;
constexpr std::uint32_t stack = 0x8000;
constexpr std::uint32_t texts_at = 0xA000;
constexpr std::uint32_t logf_word = 0xAF010020u;
constexpr std::uint32_t bios_word = 0xAF030208u;
constexpr std::uint32_t announce_word = 0xAF030002u;
constexpr std::uint32_t end_word = 0xAF030004u;

rig_options two_threads() {
    rig_options o;
    o.threads = 2;
    return o;
}

std::string hex(const std::string& bytes) {
    std::string h;
    char pair[3];
    for (const unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        h += pair;
    }
    return h;
}

// python3's %-formatting of each (format, arguments as python expressions).
std::vector<std::string>
python_format(const std::vector<std::pair<std::string, std::string>>& calls) {
    std::string script = "import sys\n";
    for (const auto& [format, arguments] : calls) {
        script += "print((bytes.fromhex('" + hex(format) + "').decode('latin-1') % (" + arguments +
                  ",)).encode('latin-1').hex())\n";
    }
    char path[] = "/tmp/ruv_service_XXXXXX";
    const int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* file = ::fdopen(fd, "w");
    std::fputs(script.c_str(), file);
    std::fclose(file);
    std::vector<std::string> results;
    FILE* pipe = ::popen((std::string("python3 ") + path).c_str(), "r");
    char line[8192];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string bytes;
        for (std::size_t k = 0; line[k] != '\0' && line[k + 1] != '\0' && line[k] != '\n'; k += 2) {
            bytes += static_cast<char>(std::stoi(std::string(line + k, 2), nullptr, 16));
        }
        results.push_back(bytes);
    }
    EXPECT_EQ(pipe == nullptr ? -1 : ::pclose(pipe), 0);
    std::remove(path);
    return results;
}

class ruv_test : public ::testing::Test {
protected:
    ruv_test()
        : rig(two_threads()), channels(0, 0, 0, rig.clock), memory(*rig.memory),
          handler(rig.description, memory, *rig.context, *rig.execution, channels, 0, 0) {}

    void set_word(std::uint32_t address, std::uint32_t value) {
        rig.inspect([=](korva_port_model& m) {
            m.set_word(address, value);
            return 0;
        });
    }
    std::uint32_t word(std::uint32_t address) {
        return rig.inspect([=](korva_port_model& m) { return m.word(address); });
    }
    // Little-endian bytes from the address on (the words around them keep their other bytes).
    void place(std::uint32_t address, const std::string& bytes) {
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            const std::uint32_t at = address + static_cast<std::uint32_t>(k);
            const unsigned shift = 8 * (at & 3u);
            set_word(at, (word(at) & ~(0xFFu << shift)) |
                             std::uint32_t{static_cast<unsigned char>(bytes[k])} << shift);
        }
    }
    std::string bytes_at(std::uint32_t address, std::size_t n) {
        std::string out;
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t at = address + static_cast<std::uint32_t>(k);
            out += static_cast<char>(word(at) >> (8 * (at & 3u)));
        }
        return out;
    }
    std::uint32_t place_text(const std::string& text) {
        const std::uint32_t at = next_text;
        place(at, text + std::string(1, '\0'));
        next_text += (static_cast<std::uint32_t>(text.size()) + 8) & ~3u;
        return at;
    }
    // Stack word k of a call: the word at A0_0 - 4 - 4k.
    void set_slot(std::uint32_t a0_0, std::uint32_t k, std::uint32_t value) {
        set_word(a0_0 - 4 - 4 * k, value);
    }
    std::string host_reads(std::uint32_t channel, std::uint16_t thread = 0) {
        std::vector<std::uint8_t> buffer(4096);
        const std::uint32_t n =
            channels.read_channel(channel, thread, channels::external_client, buffer.data(),
                                  static_cast<std::uint32_t>(buffer.size()));
        return std::string(buffer.begin(), buffer.begin() + n);
    }
    void host_writes(std::uint32_t channel, const std::string& text) {
        channels.write_channel(channel, 0, channels::external_client,
                               reinterpret_cast<const std::uint8_t*>(text.data()),
                               static_cast<std::uint32_t>(text.size()));
    }
    bool serve(std::uint32_t instruction, std::uint32_t a0_0 = stack, std::uint16_t thread = 0) {
        handled = false;
        return handler.core_switch_handle(thread, program, instruction, a0_0, handled);
    }

    korva_rig rig;
    channels::channel_manager channels;
    korva::plain_ruv_memory memory;
    korva::ruv_service_handler handler;
    std::uint32_t next_text = texts_at;
    bool handled = false;
};

// One LogF argument as the program passes it and as python3 gets it.
struct logf_argument {
    enum { number, text, real } kind;
    std::uint32_t word = 0;
    std::string string;
    double value = 0;
    std::string python;
};

logf_argument n(std::int64_t v) {
    return {logf_argument::number, static_cast<std::uint32_t>(v), {}, 0, std::to_string(v)};
}
logf_argument s(const std::string& v) {
    return {logf_argument::text, 0, v, 0, "bytes.fromhex('" + hex(v) + "').decode('latin-1')"};
}
logf_argument d(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "float.fromhex('%a')", v);
    return {logf_argument::real, 0, {}, v, text};
}

class logf_test : public ruv_test {
protected:
    // Lays out the call below A0_0 as a program does and services it.
    std::string log(const std::string& format, const std::vector<logf_argument>& arguments,
                    std::uint32_t a0_0 = stack) {
        set_slot(a0_0, 0, place_text(format));
        std::uint32_t k = 1;
        for (const logf_argument& a : arguments) {
            switch (a.kind) {
            case logf_argument::number:
                set_slot(a0_0, k++, a.word);
                break;
            case logf_argument::text:
                set_slot(a0_0, k++, place_text(a.string));
                break;
            case logf_argument::real: {
                if ((a0_0 - 8 - 4 * k) % 8 != 0) {
                    set_slot(a0_0, k++, 0xDEADBEEFu);
                }
                std::uint64_t bits = 0;
                std::memcpy(&bits, &a.value, sizeof bits);
                set_slot(a0_0, k++, static_cast<std::uint32_t>(bits >> 32));
                set_slot(a0_0, k++, static_cast<std::uint32_t>(bits));
                break;
            }
            }
        }
        EXPECT_TRUE(serve(logf_word, a0_0));
        EXPECT_TRUE(handled);
        // A text shorter than the channel's piece comes with its zero byte.
        const std::string text = host_reads(1);
        if (text.size() == korva::ruv_service_handler::channel_text) {
            return text;
        }
        EXPECT_EQ(text.empty() ? 'x' : text.back(), '\0');
        return text.empty() ? text : text.substr(0, text.size() - 1);
    }
};

TEST_F(logf_test, program_text_equals_python_percent_formatting) {
    struct call {
        std::string format;
        std::vector<logf_argument> arguments;
    };
    const std::vector<call> calls = {
        {"no conversions, 100%% sure", {}},
        {"x=%d y=%i u=%u", {n(-5), n(7), n(4000000000)}},
        {"%x %X %o %c|%5c|", {n(255), n(0xABC), n(8), n('K'), n('z')}},
        {"%+d|% d|%05d|%-6d|%.4d", {n(3), n(3), n(-42), n(9), n(12)}},
        {"%#x %#X %*d|%-*d|%.*d", {n(255), n(8), n(6), n(1), n(4), n(2), n(3), n(5)}},
        {"%s, %-8s|%8.3s|", {s("hello"), s("ab"), s("abcdef")}},
        {"%ld %hd %lu %hx", {n(-1), n(12), n(99), n(0xBEEF)}},
        {"%d %f", {n(1), d(2.5)}},
        {"%f %d %e", {d(-0.125), n(3), d(12345.678)}},
        {"%d %d %G %g %.2F", {n(1), n(2), d(1e-20), d(100000.0), d(3.14159)}},
        {"%s=%d%%", {s("load"), n(50)}},
    };
    std::vector<std::pair<std::string, std::string>> python;
    for (const call& c : calls) {
        std::string arguments = "()";
        if (!c.arguments.empty()) {
            arguments.clear();
            for (const logf_argument& a : c.arguments) {
                arguments += (arguments.empty() ? "" : ", ") + a.python;
            }
        }
        python.emplace_back(c.format, c.arguments.empty() ? "*()" : arguments);
    }
    const std::vector<std::string> expected = python_format(python);
    ASSERT_EQ(expected.size(), calls.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(calls[k].format);
        EXPECT_EQ(log(calls[k].format, calls[k].arguments), expected[k]);
    }
    // A stack pointer that is not 8-byte aligned moves where doubles start.
    const std::vector<std::string> shifted = python_format({{"%d %f", "1, 2.5"}});
    EXPECT_EQ(log("%d %f", {n(1), d(2.5)}, stack + 4), shifted.at(0));
}

TEST_F(logf_test, hostile_formats_are_shown_as_text_and_take_no_arguments) {
    std::string forty;
    std::vector<logf_argument> strings;
    for (int k = 0; k < 40; ++k) {
        forty += "%s";
        strings.push_back(s("w"));
    }
    struct row {
        std::string format;
        std::vector<logf_argument> arguments;
        std::string expected;
    };
    const std::vector<row> rows = {
        {"%hhn|%d", {n(1)}, "%hhn|1"},
        {"%1$s|%d", {n(4)}, "%1$s|4"},
        {"%lld|%d", {n(5)}, "%lld|5"},
        {forty, strings, std::string(32, 'w') + std::string(8, '%')},
        {"%99999d", {n(1)}, std::string(999, ' ') + "1"},
        {"abc%", {}, "abc%"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.format.substr(0, 20));
        // The channel takes at most its piece of the text.
        EXPECT_EQ(log(r.format, r.arguments), r.expected.substr(0, 256));
    }
}

TEST_F(logf_test, counts_are_written_to_aligned_addresses_only) {
    set_word(0x7000, 0x11111111u);
    set_word(0x7004, 0x22222222u);
    EXPECT_EQ(log("abc%n|%d%n", {n(0x7000), n(12345), n(0x7006)}), "abc|12345");
    EXPECT_EQ(word(0x7000), 3u);
    EXPECT_EQ(word(0x7004), 0x22222222u);
}

TEST_F(logf_test, a_full_channel_leaves_the_request_unhandled) {
    const std::string filler(channels::channel_capacity - 4, 'f');
    channels.write_channel(1, 0, channels::internal_client,
                           reinterpret_cast<const std::uint8_t*>(filler.data()),
                           static_cast<std::uint32_t>(filler.size()));
    set_slot(stack, 0, place_text("too long for the room left"));
    EXPECT_TRUE(serve(logf_word));
    EXPECT_FALSE(handled);
}

TEST_F(ruv_test, a_thread_stopped_on_a_logf_switch_logs_and_goes_on_past_it) {
    rig.inspect([](korva_port_model& m) {
        m.set_word(program, logf_word);
        m.set_word(program + 4, ins::increment_of(0, 1));
        m.set_word(program + 8, ins::breakpoint);
        m.core().set_pc(0, program);
        m.core().thread(0).registers[unit::a0][0] = stack;
        return 0;
    });
    set_slot(stack, 0, place_text("count=%d"));
    set_slot(stack, 1, 41);
    ASSERT_TRUE(rig.execution->run(0, 0));
    std::uint32_t seen = state::running;
    for (int k = 0; k < 100 && (seen == state::running || seen == state::halt_seen); ++k) {
        seen = rig.execution->update_state(0, true);
    }
    ASSERT_NE(seen, state::running);
    ASSERT_TRUE(handler.switch_handling(0));
    EXPECT_EQ(host_reads(1), std::string("count=41") + '\0');
    seen = state::running;
    for (int k = 0; k < 100 && (seen == state::running || seen == state::halt_seen); ++k) {
        seen = rig.execution->update_state(0, true);
    }
    ASSERT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().thread(0).running; }));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().pc(0); }), program + 8);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().thread(0).registers[1][0]; }),
              1u);
}

TEST_F(ruv_test, a_stop_on_another_instruction_is_left_alone) {
    rig.inspect([](korva_port_model& m) {
        m.set_word(program, ins::breakpoint);
        m.core().set_pc(0, program);
        return 0;
    });
    EXPECT_TRUE(handler.switch_handling(0));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().pc(0); }), program);
    EXPECT_FALSE(handler.switch_handling(4));
    EXPECT_FALSE(handler.prepare_resume(2));
}

class trap_test : public ruv_test {
protected:
    static constexpr std::uint32_t saved = 0x6000;
    static constexpr std::uint32_t interrupted_pc = 0x3000;
    static constexpr std::uint32_t inner_stack = 0x8800;

    // A thread stopped on the unexpected-trap word, its interrupted context saved at `saved`.
    void trap(std::uint32_t interrupted_instruction, std::uint32_t signal, std::uint32_t trigger) {
        rig.inspect([](korva_port_model& m) {
            m.set_word(program, korva::ruv_code::unexpected_trap);
            m.set_word(program + 4, ins::breakpoint);
            m.core().set_pc(0, program);
            m.core().thread(0).registers[unit::a0][0] = stack;
            return 0;
        });
        set_word(stack - 12, saved);
        set_word(stack - 16, 0x5A5A5A5Au);
        set_word(stack - 20, signal);
        set_word(stack - 24, trigger);
        set_word(saved + 4, interrupted_pc);
        set_word(saved + 4 * 22, inner_stack);
        set_word(interrupted_pc, interrupted_instruction);
    }
    std::uint32_t pc() {
        std::uint32_t value = 0;
        EXPECT_TRUE(rig.context->read_register(0, korva::register_number::pc_alias, value));
        return value;
    }
    std::uint32_t model_pc() {
        return rig.inspect([](korva_port_model& m) { return m.core().pc(0); });
    }
};

TEST_F(trap_test, a_software_exception_shows_the_interrupted_context_until_resumed) {
    trap(0x01020304u, 5, 4);
    ASSERT_TRUE(handler.switch_handling(0));
    ASSERT_TRUE(rig.context->is_indirected(0));
    EXPECT_EQ(pc(), interrupted_pc);
    EXPECT_NE(rig.execution->state(0), state::stopped_other);
    // Resuming gives the saved context back and steps over the trap's SWITCH.
    ASSERT_TRUE(handler.prepare_resume(0));
    EXPECT_FALSE(rig.context->is_indirected(0));
    EXPECT_EQ(model_pc(), program + 4);
    EXPECT_EQ(word(stack - 8), 0x5A5A5A5Au);
}

TEST_F(trap_test, an_interrupted_context_on_a_logf_switch_is_served_there) {
    trap(logf_word, 0, 4);
    set_slot(inner_stack, 0, place_text("inner %d"));
    set_slot(inner_stack, 1, 9);
    ASSERT_TRUE(handler.switch_handling(0));
    EXPECT_EQ(host_reads(1), std::string("inner 9") + '\0');
    EXPECT_FALSE(rig.context->is_indirected(0));
    // The saved context now goes on past its SWITCH, and the thread past the trap.
    EXPECT_EQ(word(saved + 4), interrupted_pc + 4);
    std::uint32_t seen = state::running;
    for (int k = 0; k < 100 && (seen == state::running || seen == state::halt_seen); ++k) {
        seen = rig.execution->update_state(0, true);
    }
    EXPECT_EQ(model_pc(), program + 4);
}

TEST_F(trap_test, a_signal_outside_the_known_set_changes_nothing) {
    trap(0x01020304u, 4, 4);
    ASSERT_TRUE(handler.switch_handling(0));
    EXPECT_FALSE(rig.context->is_indirected(0));
    EXPECT_EQ(model_pc(), program);
}

TEST_F(ruv_test, a_suspending_thread_is_served_and_stays_stopped_past_the_switch) {
    rig.inspect([](korva_port_model& m) {
        m.set_word(program, logf_word);
        m.core().set_pc(0, program);
        m.core().thread(0).registers[unit::a0][0] = stack;
        return 0;
    });
    set_slot(stack, 0, place_text("suspended"));
    // Only cores of kind 0 suspend their threads through the handler.
    EXPECT_TRUE(handler.suspend_step(0));
    EXPECT_EQ(host_reads(1), "");
    rig.description.kind = 0;
    handler.thread_ready(0, true);
    EXPECT_TRUE(handler.suspend_step(0));
    EXPECT_EQ(host_reads(1), std::string("suspended") + '\0');
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().pc(0); }), program + 4);
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().thread(0).running; }));
    // The request was served once: a second suspend finds nothing pending.
    EXPECT_TRUE(handler.suspend_step(0));
    EXPECT_EQ(host_reads(1), "");
    EXPECT_FALSE(handler.suspend_step(3));
}

class bios_test : public ruv_test {
protected:
    // The BIOS call's words below A0_0; the result slot starts as a marker.
    void call(std::uint32_t function, std::uint32_t channel, std::uint32_t first = 0,
              std::uint32_t second = 0, std::uint32_t third = 0, std::uint32_t type = 3) {
        set_word(stack - 8, 0xCAFEF00Du);
        set_word(stack - 12, function);
        set_word(stack - 16, channel);
        set_word(stack - 20, first);
        set_word(stack - 24, second);
        set_word(stack - 28, third);
        set_word(stack - 32, type);
        ASSERT_TRUE(serve(bios_word));
    }
    std::uint32_t result() { return word(stack - 8); }
};

TEST_F(bios_test, characters_go_both_ways) {
    call(2, 5, 'Q');
    EXPECT_TRUE(handled);
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(host_reads(5), "Q");
    host_writes(3, "z");
    call(1, 3);
    EXPECT_EQ(result(), static_cast<std::uint32_t>('z'));
    call(1, 3);
    EXPECT_EQ(result(), 0x70000u);
}

TEST_F(bios_test, buffers_go_both_ways_and_keep_the_bytes_around_them) {
    set_word(0xB000, 0x44332211u);
    set_word(0xB00C, 0x88776655u);
    host_writes(7, "hello world");
    call(3, 7, 20, 0xB001, 0xB100);
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(word(0xB100), 11u);
    EXPECT_EQ(bytes_at(0xB001, 11), "hello world");
    EXPECT_EQ(word(0xB000) & 0xFFu, 0x11u);
    EXPECT_EQ(word(0xB00C), 0x88776655u);

    place(0xC003, "xyzzy!");
    call(4, 8, 5, 0xC003, 0xC100);
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(word(0xC100), 5u);
    EXPECT_EQ(host_reads(8), "xyzzy");

    host_writes(9, "abcd");
    call(5, 9, 0, 0, 0xD000);
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(word(0xD000), 4u);
    EXPECT_EQ(word(0xD004), channels::channel_capacity);
}

TEST_F(bios_test, bad_requests_get_their_result_codes) {
    struct row {
        const char* what;
        std::uint32_t function, channel, first, second, third, type, result;
    };
    const row rows[] = {
        {"channel 32", 2, 32, 'a', 0, 0, 3, 3},
        {"request type 2", 2, 1, 'a', 0, 0, 2, 3},
        {"character 256", 2, 1, 256, 0, 0, 3, 3},
        {"length 0x10000", 3, 1, 0x10000, 0xB000, 0xB100, 3, 5},
        {"misaligned result", 4, 1, 4, 0xB000, 0xB102, 3, 3},
        {"misaligned status", 5, 1, 0, 0, 0xD002, 3, 3},
        {"buffer past the top", 3, 1, 16, 0xFFFFFFF8u, 0xB100, 3, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        call(r.function, r.channel, r.first, r.second, r.third, r.type);
        EXPECT_TRUE(handled);
        EXPECT_EQ(result(), r.result);
    }
    call(9, 1);
    EXPECT_FALSE(handled);
    EXPECT_EQ(result(), 0xCAFEF00Du);
}

class ring_test : public ruv_test {
protected:
    static constexpr std::uint32_t block = 0xE000;
    static constexpr std::uint32_t kick = 0xE100;
    static constexpr std::uint32_t ring = 0xE200;

    // The ring's words 1 to 3 are the write position (also its change word), the index mask
    // (also the size the announcement reads) and the read position.
    void announce(std::uint32_t mask, std::uint32_t write_position, std::uint32_t read_position) {
        set_slot(stack, 0, block);
        set_word(block + 4, kick);
        set_word(block + 8, ring);
        set_word(ring + 4, write_position);
        set_word(ring + 8, mask);
        set_word(ring + 12, read_position);
        ASSERT_TRUE(serve(announce_word));
        ASSERT_TRUE(handled);
    }
    void entry(std::uint32_t at, std::uint32_t kind, std::uint32_t request, std::uint32_t a0_0,
               std::uint32_t completion) {
        set_word(ring + 16 + at, kind);
        set_word(ring + 20 + at, request);
        set_word(ring + 24 + at, a0_0);
        set_word(ring + 28 + at, completion);
    }
};

TEST_F(ring_test, an_asynchronous_logf_is_serviced_once_per_change) {
    announce(0x3F, 0, 0);
    constexpr std::uint32_t second_stack = 0x8800;
    set_slot(second_stack, 0, place_text("async %d"));
    set_slot(second_stack, 1, 7);
    entry(0, 0x3FC00, 0x10020, second_stack, 0xE300);
    entry(16, 0x4, 0, 0, 0xE304);
    set_word(ring + 4, 32);
    EXPECT_TRUE(handler.service_async(0));
    EXPECT_EQ(host_reads(1), std::string("async 7") + '\0');
    EXPECT_EQ(word(0xE300), 1u);
    EXPECT_EQ(word(0xE304), 0u);
    EXPECT_EQ(word(kick), 1u);
    EXPECT_EQ(word(ring + 12), 32u);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().read(0x04800800u); }), 1u);
    // Nothing changed since: the ring is not read again.
    EXPECT_FALSE(handler.service_async(0));
    EXPECT_TRUE(serve(end_word));
    EXPECT_TRUE(handled);
    EXPECT_FALSE(handler.service_async(0));
}

TEST_F(ring_test, hostile_sizes_masks_and_threads_end_after_one_pass) {
    struct row {
        const char* what;
        std::uint32_t mask, write_position, read_position, request;
        std::uint32_t read_after;
        std::uint32_t completed;
    };
    constexpr std::uint32_t capped_copy = korva::ruv_service_handler::max_ring_bytes + 36;
    const row rows[] = {
        // Positions that never meet in a ring announced as 4 GiB: one pass over the entries
        // the capped copy holds.
        {"size of 4 GiB", 0xFFFFFFFFu, 4, 0, 0x10020, (capped_copy - 16) / 16 * 16, 1},
        // A read position far past the copy.
        {"entry past the copy", 0xFFFFFFFFu, 4, 0x10000, 0x10020, 0x10000, 0},
        // Positions that never meet in a small ring: its four entries, once.
        {"small ring", 0x30, 0x100000, 0, 0x10020, 64, 1},
        // A request of a thread the core does not have: consumed, nothing else done.
        {"thread 63", 0x30, 16, 0, 63u << 26 | 0x10020, 16, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        set_word(ring + 4, 0);
        announce(r.mask, r.write_position, r.read_position);
        EXPECT_LE(handler.ring_bytes(), korva::ruv_service_handler::max_ring_bytes + 32);
        set_word(0xE300, 0);
        rig.inspect([](korva_port_model& m) {
            m.core().write(0x04800800u, 0);
            return 0;
        });
        for (std::uint32_t at = 16; at < 0x60; at += 16) {
            entry(at, 0x4, 0, 0, 0xE304);
        }
        set_slot(0x8800, 0, place_text("from the ring"));
        entry(0, 0x3FC00, r.request, 0x8800, 0xE300);
        EXPECT_TRUE(handler.service_async(0));
        EXPECT_EQ(word(ring + 12), r.read_after);
        EXPECT_EQ(word(0xE300), r.completed);
        // Only a thread the core has gets its trigger.
        const bool own = (r.request >> 26) < 2 && r.completed != 0;
        EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().read(0x04800800u); }),
                  own ? 1u : 0u);
        host_reads(1);
    }
}

} // namespace
