/*
 * Checks the simulated coherence manager at two levels: its description text parsed into a
 * configuration, and the device built from such text sitting on a scan chain. The first test works
 * on the parser alone. The second builds a manager through the generic description route, puts it
 * behind a MIPS core on one chain, and asks the chain decoder to tell the two apart before reading
 * both identity codes in a single scan.
 */
#include "testing/mips_board/coherence_manager_tap.h"

#include "jtag/chain/chain_decoding.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/ejtag_tap.h"
#include "testing/mips_board/mips_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

TEST(CoherenceManagerTap, descriptions_set_identity_and_trace_configuration) {
    struct description_case {
        const char* text;
        std::optional<coherence_manager_config> config; // nullopt: refused
    };
    // Fields left out keep the configuration's defaults, as the bare "cm" shows. The refused texts
    // include an empty value, and 0x100000000, which is one more than 32 bits can hold.
    const description_case cases[] = {
        {"cm", coherence_manager_config{}},
        {"cm,idcode=0x2000124f,impcode=0x20001000,tcbconfig=0x40023",
         coherence_manager_config{0x2000124Fu, 0x20001000u, 0x00040023u}},
        {"cm,tcbconfig=", std::nullopt},
        {"cm,halted", std::nullopt},
        {"cm,speed=3", std::nullopt},
        {"cm,idcode=0x100000000", std::nullopt},
        {"mips32", std::nullopt},
    };
    for (const description_case& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.config) {
            EXPECT_THROW(parse_coherence_manager_description(c.text), std::invalid_argument);
            // A refused case holds no configuration, so the comparisons below must not dereference
            // it.
            continue;
        }
        const coherence_manager_config got = parse_coherence_manager_description(c.text);
        EXPECT_EQ(c.config->idcode, got.idcode);
        EXPECT_EQ(c.config->impcode, got.impcode);
        EXPECT_EQ(c.config->tcb_config, got.tcb_config);
    }
}

TEST(CoherenceManagerTap, the_chain_decoder_tells_it_from_a_core) {
    mips_core_config core_config = parse_mips32_description("mips32,halted");
    core_config.elf.clear();
    // Done before the "cm" text is parsed, since the generic parser has to know the kind by then.
    add_coherence_manager_kind();
    const tap_description described = parse_tap_description("cm,tcbconfig=0x40021");
    ASSERT_TRUE(described.make_device);
    // The cast gives null for a device of another type, and the assertion after it stops the test
    // before the pointer is used.
    const auto manager = std::dynamic_pointer_cast<coherence_manager_tap>(described.make_device());
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(0x00040021u, manager->trace_block().config());
    // With fill=3, words 0 to 2 hold the pattern, so index 2 is the last filled word and index 3
    // the first still zero.
    coherence_manager_tap filled(parse_coherence_manager_description("cm,fill=3"));
    EXPECT_EQ(trace_pattern_word(2), filled.trace_block().memory()[2]);
    EXPECT_EQ(0u, filled.trace_block().memory()[3]);

    // The core nearest TDO, the manager after it, as a cluster's chain puts them.
    const auto chain = std::make_shared<chain_model>(
        std::vector<std::shared_ptr<device>>{mips_core::make_tap(core_config), manager});
    model_tap jtag(chain);
    EXPECT_FALSE(is_mips_cm_by_tap_num(0, jtag, 0));
    EXPECT_TRUE(is_mips_cm_by_tap_num(1, jtag, 1));

    // IDCODE after a reset, behind the core's.
    chain->trst();
    // Two 32-bit IDCODE registers make 64 bits. The device nearest TDO shifts out first, so the
    // core's code lands in the low word and the manager's in the high word.
    const std::uint64_t ids = to_value(chain->shift_dr(bit_vector(64, false)));
    EXPECT_EQ(default_ejtag_idcode, static_cast<std::uint32_t>(ids));
    EXPECT_EQ(default_cm_idcode, static_cast<std::uint32_t>(ids >> 32));
}

} // namespace
} // namespace xq_testing
