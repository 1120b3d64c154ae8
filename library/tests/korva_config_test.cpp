/*
 * Checks how the description of a Korva core is derived from words read off a target, from a
 * core-scan entry, or from words handed straight to the constructor. For a target, a map of words
 * goes into a sparse fake memory, the description is built through the accessor, and its
 * properties are flattened to one text, so a single comparison covers their values and their
 * order. The fake memory also logs its reads, which pins the words fetched and their sequence.
 * Each case builds its own memory or entry, so no case depends on an earlier one.
 */
#include "library/korva_config.h"

#include "foundation/tests/support/target_memory.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using targets::korva::config;

// A Korva core's control space as the probe reads it: little-endian words in a sparse target
// memory; words never placed read as 0xEEEEEEEE, so a description that counts on a word it did
// not place shows up.
class CoreWords : public targets::memory_accessor {
public:
    // Bytes are split off lowest first with shifts, so the layout does not depend on the host's
    // byte order: 0x00000850 is placed as 50 08 00 00. Each word is placed by itself, which leaves
    // the gaps between them unplaced.
    explicit CoreWords(const std::map<std::uint32_t, std::uint32_t>& words) {
        for (const auto& [address, word] : words) {
            std::string bytes;
            for (int k = 0; k < 4; ++k) {
                bytes += static_cast<char>((word >> (8 * k)) & 0xFF);
            }
            memory.place(address, bytes);
        }
    }

    // Accepts only a plain 32-bit address in space 0 with no flag and no access bits. The checks
    // are EXPECTs because a gtest ASSERT cannot be used in a function that returns a value; a
    // wrong request is reported and the read still goes on.
    std::uint32_t read_word(const TargetAddress& address, std::uint32_t access) override {
        EXPECT_EQ(address.kind, TargetAddress::kind_32);
        EXPECT_EQ(address.space, 0u);
        EXPECT_EQ(address.flag, 0u);
        EXPECT_EQ(access, 0u);
        std::uint8_t bytes[4] = {};
        memory::request request(0, zel::address_range(address, 4), bytes, 0);
        // The request's outcome is not looked at here, so a failed read has to leave this function
        // as an exception, which AFailedReadMakesNoDescription relies on.
        memory.read(request);
        // The top byte is widened to an unsigned type before its shift. A byte is promoted to int,
        // and 0x80 shifted left by 24 does not fit a signed 32-bit int; 0x80000C65 in the cases
        // below has such a byte.
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
    }

    // Gives the start addresses in the order of the log. Tests compare the whole list, so an
    // extra, missing or reordered read fails even when the derived properties come out right.
    std::vector<std::uint64_t> read_addresses() const {
        std::vector<std::uint64_t> addresses;
        for (const auto& request : memory.reads) {
            addresses.push_back(request.range.start);
        }
        return addresses;
    }

    // Public because a test reaches in to make reads fail.
    test_support::target_memory memory;
};

// The thread words start at thread 1: a core counts one thread before any of them is read, and the
// words only add to that.
constexpr std::uint32_t id_at = 0x04800000;
constexpr std::uint32_t revision_at = 0x04830000;
constexpr std::uint32_t config_at = 0x04831000;
constexpr std::uint32_t config2_at = 0x04831020;
constexpr std::uint32_t thread1_at = 0x04801000;
constexpr std::uint32_t thread2_at = 0x04802000;
constexpr std::uint32_t thread3_at = 0x04803000;

// The properties of a description, in order, as text.
std::string Describe(const targets::cpu_info& core) {
    std::string text;
    for (const auto& [key, value] : core.properties()) {
        text += key + "=";
        // The pointer form of boost::get gives null when the variant holds another type, so the
        // types can be tried in turn.
        if (const bool* flag = boost::get<bool>(&value)) {
            text += *flag ? "true" : "false";
        } else if (const std::int32_t* number = boost::get<std::int32_t>(&value)) {
            text += std::to_string(*number);
        } else {
            // The reference form throws when the value is not a string, so a property of a further
            // type would stop the test instead of being printed wrongly.
            text += boost::get<std::string>(value);
        }
        // The space also follows the last property, which is why the expected texts end in one.
        text += " ";
    }
    return text;
}

// Traced for the second case: 0x0201 at the top of the identity word gives the 2 and 1 of
// ZOV-213-5, and the revision word 0x0305 gives the 3 and 5. In 0x14030140 the top byte 0x14 is
// group 20 and the next byte is core 3. Thread word 5 counts, the following 0 stops the scan, and
// with the thread that is always there the count is 2. The 7 behind the zero is never read.
TEST(KorvaConfigFromTarget, ReadsTheWordsTheCoreHasAndDerivesItsProperties) {
    const struct {
        const char* what;
        std::map<std::uint32_t, std::uint32_t> words;
        std::vector<std::uint64_t> reads;
        std::string properties;
    } cases[] = {
        {"Pyrn core: the identity word alone",
         {{id_at, 0x00000850}},
         {id_at},
         "display_name=PYRN-005-0 num_threads=1 core_id=0 is_pyrn=true group_id=0 has_fpu=false "
         "has_dsp=true has_dsp_full=true has_real_time_trace=true local_data_registers=16 "
         "local_address_registers=8 global_data_registers=0 global_address_registers=0 "
         "global_accumulators=1 float_registers=0 double_registers=0 fpu_accumulators=0 "
         "code_breakpoints=0 data_breakpoints=0 "},
        {"group 20, kind 2: both configuration words; threads stop at the first zero",
         {{id_at, 0x02012000},
          {revision_at, 0x0305},
          {config_at, 0x14030140},
          {config2_at, 0x80000C65},
          {thread1_at, 5},
          {thread2_at, 0},
          {thread3_at, 7}},
         {id_at, revision_at, config_at, config2_at, thread1_at, thread2_at},
         "display_name=ZOV-213-5 num_threads=2 core_id=3 is_pyrn=false group_id=20 has_fpu=true "
         "has_dsp=false has_dsp_full=false has_real_time_trace=true local_data_registers=0 "
         "local_address_registers=0 global_data_registers=8 global_address_registers=4 "
         "global_accumulators=2 float_registers=0 double_registers=0 fpu_accumulators=4 "
         "code_breakpoints=2 data_breakpoints=2 "},
        {"another group: no second configuration word; a core id of 16 names a Zib",
         {{id_at, 0x0301A000},
          {revision_at, 0x0102},
          {config_at, 0x11100000},
          {thread1_at, 1},
          {thread2_at, 1},
          {thread3_at, 1}},
         {id_at, revision_at, config_at, thread1_at, thread2_at, thread3_at},
         "display_name=ZIB-311-2 num_threads=4 core_id=16 is_pyrn=false group_id=17 "
         "has_fpu=false has_dsp=true has_dsp_full=false has_real_time_trace=true "
         "local_data_registers=8 local_address_registers=4 global_data_registers=0 "
         "global_address_registers=0 global_accumulators=1 float_registers=0 double_registers=0 "
         "fpu_accumulators=0 code_breakpoints=0 data_breakpoints=0 "},
        {"first generation: no configuration words, revision from the identity word",
         {{id_at, 0x01011070},
          {revision_at, 0xAB09},
          {thread1_at, 3},
          {thread2_at, 3},
          {thread3_at, 0}},
         {id_at, revision_at, thread1_at, thread2_at, thread3_at},
         "display_name=KORVA-117-9 num_threads=3 core_id=0 is_pyrn=false group_id=0 "
         "has_fpu=false has_dsp=true has_dsp_full=true has_real_time_trace=true "
         "local_data_registers=16 local_address_registers=8 global_data_registers=0 "
         "global_address_registers=0 global_accumulators=1 float_registers=0 double_registers=0 "
         "fpu_accumulators=0 code_breakpoints=0 data_breakpoints=0 "},
        {"one thread names a Kuz; the DSP extension adds a data register",
         {{id_at, 0x02008000},
          {revision_at, 0x0400},
          {config_at, 0x14000008},
          {config2_at, 0x80001F10},
          {thread1_at, 0}},
         {id_at, revision_at, config_at, config2_at, thread1_at},
         "display_name=KUZ-204-0 num_threads=1 core_id=0 is_pyrn=false group_id=20 "
         "has_fpu=false has_dsp=true has_dsp_full=false has_real_time_trace=false "
         "local_data_registers=9 local_address_registers=4 global_data_registers=0 "
         "global_address_registers=0 global_accumulators=4 float_registers=0 double_registers=0 "
         "fpu_accumulators=0 code_breakpoints=0 data_breakpoints=0 "},
        {"an FPU with doubles on a kind with float registers",
         {{id_at, 0x0200A000},
          {revision_at, 0},
          {config_at, 0x14000100},
          {config2_at, 0x000000A0},
          {thread1_at, 9},
          {thread2_at, 0}},
         {id_at, revision_at, config_at, config2_at, thread1_at, thread2_at},
         "display_name=ZOV-200-0 num_threads=2 core_id=0 is_pyrn=false group_id=20 has_fpu=true "
         "has_dsp=true has_dsp_full=true has_real_time_trace=true local_data_registers=9 "
         "local_address_registers=4 global_data_registers=0 global_address_registers=0 "
         "global_accumulators=1 float_registers=16 double_registers=8 fpu_accumulators=0 "
         "code_breakpoints=0 data_breakpoints=0 "},
        {"no core: nothing but the identity and revision words",
         {{id_at, 0}, {revision_at, 0}},
         {id_at, revision_at},
         "display_name=KUZ-000-0 num_threads=1 core_id=0 is_pyrn=false group_id=0 "
         "has_fpu=false has_dsp=true has_dsp_full=true has_real_time_trace=true "
         "local_data_registers=16 local_address_registers=8 global_data_registers=0 "
         "global_address_registers=0 global_accumulators=1 float_registers=0 double_registers=0 "
         "fpu_accumulators=0 code_breakpoints=0 data_breakpoints=0 "},
    };
    // A new accessor per case keeps the read log to the reads of that one description.
    for (const auto& c : cases) {
        CoreWords core(c.words);
        const auto description = MakeKorvaConfigFromTarget(core);
        EXPECT_EQ(core.read_addresses(), c.reads) << c.what;
        EXPECT_EQ(Describe(*description), c.properties) << c.what;
        // The property text shows only num_threads, so the two accessors are compared here as
        // well.
        EXPECT_EQ(description->num_vpe(), description->thread_count()) << c.what;
    }
}

// Validity follows from the identity word. A zero word still yields a description object, so a
// caller has to ask is_valid() and cannot go by the pointer.
TEST(KorvaConfigFromTarget, ValidOnlyWithAnIdentityWord) {
    CoreWords none({{id_at, 0}, {revision_at, 0}});
    EXPECT_FALSE(MakeKorvaConfigFromTarget(none)->is_valid());
    // 0x800 alone is enough: it marks a Pyrn core, for which nothing but the identity word is
    // read.
    CoreWords pyrn({{id_at, 0x800}});
    const auto described = MakeKorvaConfigFromTarget(pyrn);
    EXPECT_TRUE(described->is_valid());
    EXPECT_FALSE(described->is_big_endian());
    EXPECT_EQ(described->architecture(), 3u);
    EXPECT_EQ(described->address_width(), 32u);
}

TEST(KorvaConfigFromTarget, AFailedReadMakesNoDescription) {
    // The top byte 0x14 of the configuration word (group 20) is what brings in the second
    // configuration word. With a group that does not use it, the last round would never reach its
    // failing read.
    const std::map<std::uint32_t, std::uint32_t> words = {
        {id_at, 0x02012000}, {revision_at, 0x0305}, {config_at, 0x14030140}};
    for (const std::uint32_t failing : {id_at, config_at, config2_at}) {
        CoreWords core(words);
        core.memory.fail_from(failing);
        EXPECT_EQ(
            test_support::message_of<std::runtime_error>([&] { MakeKorvaConfigFromTarget(core); }),
            "target memory unreadable")
            << std::hex << failing;
    }
}

// Slots holding 153 are not counted, wherever they stand: {153, 0, 153, 7} has two threads. A
// thread value of 0 counts here, whereas a zero thread word read from a target ends the count. The
// one-thread name KUZ needs a count of exactly 1, so four empty slots still give ZOV, and a Pyrn
// identity word decides the name even with one thread.
TEST(KorvaConfigFromCoreTable, CountsThreadsAndReadsNothing) {
    const struct {
        std::array<std::uint32_t, 4> threads;
        std::uint32_t id_word;
        std::uint32_t count;
        const char* name;
    } cases[] = {
        {{1, 153, 153, 153}, 0x02012000, 1, "KUZ-210-0"},
        {{1, 2, 153, 153}, 0x02012000, 2, "ZOV-210-0"},
        {{153, 0, 153, 7}, 0x02012000, 2, "ZOV-210-0"},
        {{153, 153, 153, 153}, 0x02012000, 0, "ZOV-210-0"},
        {{1, 153, 153, 153}, 0x00000830, 1, "PYRN-003-0"},
    };
    for (const auto& c : cases) {
        CoreScanEntry entry;
        entry.threads = c.threads;
        entry.id_word = c.id_word;
        // The entry supplies no second configuration word, so only the identity, configuration and
        // thread fields are filled in.
        entry.config_word = 0x14000000;
        const auto description = MakeKorvaConfigFromCoreTable(entry);
        EXPECT_EQ(description->thread_count(), c.count) << c.name;
        EXPECT_EQ(description->name(), c.name);
        EXPECT_EQ(description->config_word(), 0x14000000u);
    }
}

// Bits 8-10 choose the global data registers, bits 5-7 the global address registers, bits 0-1 the
// code breakpoints and bits 2-3 the data breakpoints. For 0x066 that is 0, 3, 2 and 1, which give
// 0, 4, 4 and 2. Codes are looked up, not used as counts: 0x500 and 0x600 both give 16 data
// registers, while 0x700 gives none.
TEST(KorvaConfig, DerivedCountsOfTheSecondConfigurationWord) {
    const struct {
        std::uint32_t config2;
        std::uint32_t global_data, global_address, code, data;
    } cases[] = {
        {0x000, 0, 0, 0, 0}, {0x100, 1, 0, 0, 0},  {0x200, 2, 0, 0, 0},  {0x300, 4, 0, 0, 0},
        {0x400, 8, 0, 0, 0}, {0x500, 16, 0, 0, 0}, {0x600, 16, 0, 0, 0}, {0x700, 0, 0, 0, 0},
        {0x020, 0, 1, 0, 0}, {0x041, 0, 2, 2, 0},  {0x066, 0, 4, 4, 2},  {0x09F, 0, 8, 8, 8},
        {0x0A0, 0, 0, 0, 0}, {0x0FF, 0, 0, 8, 8},  {0x00E, 0, 0, 4, 8},
    };
    for (const auto& c : cases) {
        const config core(0x02012000, 0, 0x14000000, c.config2, 2);
        EXPECT_EQ(core.global_data_registers(), c.global_data) << std::hex << c.config2;
        EXPECT_EQ(core.global_address_registers(), c.global_address) << std::hex << c.config2;
        EXPECT_EQ(core.code_breakpoints(), c.code) << std::hex << c.config2;
        EXPECT_EQ(core.data_breakpoints(), c.data) << std::hex << c.config2;
    }
}

TEST(KorvaConfig, CloneIsIndependentAndKeepsTheWords) {
    config original(0x02012000, 0x0305, 0x14030140, 0x80000C65, 2);
    // clone() returns a pointer to a base type, so the cast also proves that the copy is still a
    // Korva description.
    const auto copy = boost::dynamic_pointer_cast<config>(original.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(Describe(*copy), Describe(original));
    // Changing the copy has to leave the original alone. The minor version comes from the identity
    // word, so 0x0202 reads as 2 in the copy while 0x0201 stays 1 in the original.
    copy->set_id_word(0x02022000);
    EXPECT_EQ(copy->minor_version(), 2u);
    EXPECT_EQ(original.minor_version(), 1u);
    EXPECT_EQ(copy->revision_word(), 0x0305u);
    EXPECT_EQ(copy->config2_word(), 0x80000C65u);
}

} // namespace
