// Plain memory of a Korva core whose chain entry names a fast access select: the memory model's
// reads and writes take the comms' fast block transfers, which the socket TAP and the in-process
// TAP carry as plain scans of the debug port. The model's words are the oracle; its port scan
// count shows that the fast form was used (the polled form needs more scans per word).

#include "cores/access/target_comms_korva.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/memory_korva.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "cores/korva/tests/support/rig_memory.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using korva_test::rig_memory;
using xq_testing::korva_port_model;

constexpr std::uint32_t plain = 0x00400000u;

korva_test::rig_options fast_options(front_end via) {
    korva_test::rig_options o;
    o.via = via;
    o.fast_select = true;
    return o;
}

std::uint32_t pattern(std::uint32_t k) {
    return k * 0x01000193u + 0x0BADF00Du;
}

class memory_korva_fast_path_test : public ::testing::TestWithParam<front_end> {
protected:
    memory_korva_fast_path_test()
        : rig(fast_options(GetParam())),
          memory(description, *rig.mcm_port, *rig.port, *rig.comms, 0, 0) {
        memory.build();
        memory.set_execution(rig.execution.get());
    }

    std::uint64_t port_scans() {
        return rig.inspect([](korva_port_model& m) { return m.port_scans(); });
    }
    std::uint32_t model_word(std::uint32_t address) {
        return rig.inspect([address](korva_port_model& m) { return m.word(address); });
    }

    korva_rig rig;
    korva::memory_description description;
    rig_memory memory;
};

TEST_P(memory_korva_fast_path_test, blocks_move_on_the_fast_path) {
    ASSERT_TRUE(rig.comms->fast_capable());
    struct shape {
        std::uint32_t words;
        std::uint32_t offset;
    };
    // One word, a few, and more than one block of the TAP.
    const shape shapes[] = {{1, 0}, {3, 0x100}, {1500, 0x1000}};
    for (const shape& s : shapes) {
        const std::uint32_t at = plain + s.offset;
        std::vector<std::uint32_t> words(s.words);
        for (std::uint32_t k = 0; k < s.words; ++k) {
            words[k] = pattern(k + s.offset);
        }
        std::uint64_t before = port_scans();
        ASSERT_TRUE(memory.write(0, 0, 4, s.words, at, words.data())) << s.words;
        // The polled form takes at least five scans a word, the fast one two.
        EXPECT_LE(port_scans() - before, 2u * s.words + 40u) << s.words;
        for (std::uint32_t k = 0; k < s.words; k += 1 + s.words / 8) {
            EXPECT_EQ(model_word(at + 4 * k), words[k]) << s.words << " word " << k;
        }
        EXPECT_EQ(model_word(at + 4 * s.words), 0u) << s.words;

        rig.inspect([at](korva_port_model& m) {
            m.set_word(at, 0xCAFEF00Du);
            return 0;
        });
        words[0] = 0xCAFEF00Du;
        std::vector<std::uint32_t> back(s.words, 0xEEEEEEEEu);
        before = port_scans();
        ASSERT_TRUE(memory.read(0, 0, 4, s.words, at, back.data())) << s.words;
        EXPECT_LE(port_scans() - before, 3u * s.words + 40u) << s.words;
        EXPECT_EQ(back, words) << s.words;
    }
}

TEST_P(memory_korva_fast_path_test, a_tail_keeps_the_bytes_beyond_the_count) {
    rig.inspect([](korva_port_model& m) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            m.set_word(plain + 4 * k, 0x11111111u * (k + 1));
        }
        return 0;
    });
    // Ten bytes from an odd place of the caller's buffer.
    std::uint8_t bytes[11];
    for (std::uint8_t k = 0; k < 11; ++k) {
        bytes[k] = static_cast<std::uint8_t>(0xA0 + k);
    }
    ASSERT_TRUE(rig.comms->write_fast(plain, 10, bytes + 1));
    std::uint32_t expected[3];
    std::memcpy(expected, bytes + 1, 8);
    expected[2] = 0x33333333u;
    std::memcpy(&expected[2], bytes + 9, 2);
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(model_word(plain + 4 * k), expected[k]) << k;
    }
    EXPECT_EQ(model_word(plain + 12), 0x44444444u);

    std::uint8_t back[11] = {};
    ASSERT_TRUE(rig.comms->read_fast(plain, 10, back + 1));
    EXPECT_EQ(std::memcmp(back + 1, bytes + 1, 10), 0);
    EXPECT_EQ(back[0], 0u);
}

TEST_P(memory_korva_fast_path_test, a_busy_port_fails_the_fast_read) {
    rig.inspect([](korva_port_model& m) {
        m.set_ready_bits(0);
        return 0;
    });
    std::uint32_t word = 0;
    EXPECT_ANY_THROW(rig.comms->read_fast(plain, 4, reinterpret_cast<std::uint8_t*>(&word)));
    rig.inspect([](korva_port_model& m) {
        m.set_ready_bits(0x17);
        m.set_word(plain, 0x600DF00Du);
        return 0;
    });
    ASSERT_TRUE(rig.comms->read_fast(plain, 4, reinterpret_cast<std::uint8_t*>(&word)));
    EXPECT_EQ(word, 0x600DF00Du);
}

INSTANTIATE_TEST_SUITE_P(front_ends, memory_korva_fast_path_test,
                         ::testing::Values(front_end::socket, front_end::in_process),
                         [](const auto& info) { return korva_test::name_of(info.param); });

} // namespace
