#include "simulators/processor/korva_xq_info_impl.h"

#include "cores/framework/simulator_processor.h"
#include "foundation/log/logger.h"
#include "probe_server/server_exception.h"
#include "simulators/processor/custom_register_block.h"
#include "simulators/processor/tests/test_target.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using processor_test::test_target;
using simulator::korva_processor_kind;

constexpr std::uint32_t family_korva = 3;
constexpr std::uint32_t revision_register = 0x04800000u;
constexpr std::uint32_t alternative_register = 0x84000000u;

// The constants of the test's Korva versions: the revision detail and the core id at fixed
// places, the minor revision in bits 4 to 7 of the detail.
constexpr std::uint32_t detail_register = 0x04800010u;
constexpr std::uint32_t core_id_register = 0x04800020u;

simulator::korva_constants test_constants(const simulator::korva_version&) {
    simulator::korva_constants c;
    c.revision_detail_register = detail_register;
    c.minor_revision_mask = 0xf0;
    c.minor_revision_shift = 4;
    c.core_id_register = core_id_register;
    return c;
}

struct identity_case {
    const char* name;
    simulator::korva_version described;
    // Words of the core's memory; a register left out cannot be read.
    std::optional<std::uint32_t> revision;
    std::optional<std::uint32_t> alternative;
    std::optional<std::uint32_t> detail;
    std::optional<std::uint32_t> core_id;
    simulator::korva_version version;
    bool pyrn;
    std::uint32_t core_id_word;
    std::uint8_t kind_code;
    std::uint32_t identity_word;
    // The processor made, or the refusal's text.
    std::optional<korva_processor_kind> processor;
    const char* refusal;
    const char* log_line;
};

// Columns: described version; revision, alternative, detail and core-id words; then the
// version, Pyrn flag, core-id word, kind code and identity word of the record; the processor or
// the refusal; the log line.
// clang-format off
const identity_case identity_cases[] = {
    {"described version", {2, 1, 2, 3}, 0x02010000u, {}, {}, 0x00200000u,
     {2, 1, 2, 3}, false, 0x00200000u, 5, 0x1010021du,
     korva_processor_kind::simkorva2, nullptr, "Read Version Number : Korva-212-3"},
    {"alternative register", {}, 0, 0x01020020u, 0x35u, 0x1234u,
     {1, 2, 2, 0x35}, false, 0x1234u, 3, 0xf154f00du,
     korva_processor_kind::simkorvaip, nullptr, "Read Version Number : Korva-122-53"},
    {"pyrn 2", {}, 0x01020830u, {}, {}, {},
     {1, 2, 3, 0}, true, 0, 4, 0x1050021du,
     korva_processor_kind::simpyrn2, nullptr, "Read Version Number : PYRN-123-0"},
    {"pyrn 1", {}, 0x01010810u, {}, {}, {},
     {1, 1, 1, 0}, true, 0, 4, 0x1040021du,
     {}, "PYRN version 1.1 is no longer supported", "Read Version Number : PYRN-111-0"},
    {"belvar 0", {}, 0x01000010u, {}, 0x27u, 0x5u,
     {1, 0, 2, 0x27}, false, 0x5u, 1, 0x1000121du,
     {}, "Belvar 1 is no longer supported", "Read Version Number : Korva-102-39"},
    {"belvar 1", {}, 0x01010000u, {}, 0x4au, 0x5u,
     {1, 1, 4, 0x4a}, false, 0x5u, 5, 0x1010021du,
     {}, "Belvar 1 is no longer supported", "Read Version Number : Korva-114-74"},
    {"zib", {}, 0x02030000u, {}, 0x01u, 0x00100000u,
     {2, 254, 0, 1}, false, 0x00100000u, 6, 0x1010021du,
     korva_processor_kind::simzib, nullptr, "Read Version Number : Korva-22540-1"},
    {"korva 2", {}, 0x02030040u, {}, 0x07u, 0x00200000u,
     {2, 3, 4, 7}, false, 0x00200000u, 5, 0x1010021du,
     korva_processor_kind::simkorva2, nullptr, "Read Version Number : Korva-234-7"},
    {"described zib", {2, 254, 0, 1}, 0x02fe0000u, {}, {}, 0x00100000u,
     {2, 254, 0, 1}, false, 0x00100000u, 6, 0x1010021du,
     korva_processor_kind::simzib, nullptr, "Read Version Number : Korva-22540-1"},
};
// clang-format on

TEST(KorvaXqInfoImplTest, TheIdentityRowFollowsTheCoresVersion) {
    for (const identity_case& c : identity_cases) {
        SCOPED_TRACE(c.name);
        xq_testing::sim_utilities utilities;
        test_target target(family_korva);
        target.description_.identity = c.described;
        const std::pair<std::uint32_t, std::optional<std::uint32_t>> words[] = {
            {revision_register, c.revision},
            {alternative_register, c.alternative},
            {detail_register, c.detail},
            {core_id_register, c.core_id},
        };
        for (const auto& w : words) {
            if (w.second) {
                target.set_word(0, w.first, *w.second);
            }
        }
        std::vector<korva_processor_kind> made;
        simulator::korva_xq_info_impl record(
            utilities, target, test_constants,
            [&](korva_processor_kind kind, simulator::virtual_vrell_utilities& u,
                simulator::target_view& t) -> std::unique_ptr<simulator::processor> {
                made.push_back(kind);
                return std::make_unique<simulator::custom_register_block>(u, t);
            });
        EXPECT_EQ(record.version(), c.version);
        EXPECT_EQ(record.is_pyrn(), c.pyrn);
        EXPECT_EQ(record.core_id_word(), c.core_id_word);
        EXPECT_EQ(record.kind_code(), c.kind_code);
        EXPECT_EQ(record.core_id(), c.identity_word);
        EXPECT_EQ(utilities.texts_at(zel::log_level::info), std::vector<std::string>{c.log_line});

        // Making processors reads the core no more.
        const std::size_t accesses = target.accesses();
        if (c.processor) {
            EXPECT_TRUE(record.create_processor());
            EXPECT_EQ(made, std::vector<korva_processor_kind>{*c.processor});
        } else {
            try {
                record.create_processor();
                ADD_FAILURE() << "a processor was made";
            } catch (const exceptions::base_exception& e) {
                EXPECT_EQ(e.category(), 1);
                EXPECT_EQ(e.code(), 5);
                EXPECT_STREQ(e.what(), c.refusal);
            }
            EXPECT_TRUE(made.empty());
        }
        EXPECT_EQ(target.accesses(), accesses);
    }
}

TEST(KorvaXqInfoImplTest, ADescribedVersionIsNotReadFromTheCore) {
    xq_testing::sim_utilities utilities;
    test_target target(family_korva);
    target.description_.identity = {2, 1, 2, 3};
    target.set_word(0, revision_register, 0x02010000u);
    target.set_word(0, core_id_register, 0);
    simulator::korva_xq_info_impl record(utilities, target, test_constants, {});
    // Only the Pyrn bit and the core id are read.
    EXPECT_EQ(target.events,
              (std::vector<std::string>{"read " + std::to_string(revision_register) + "+4 type 0",
                                        "read " + std::to_string(core_id_register) + "+4 type 0"}));
    // Without a maker there is no processor to make.
    EXPECT_FALSE(record.create_processor());
}

TEST(KorvaXqInfoImplTest, AVersionReadFromTheCoreStaysInTheDescription) {
    xq_testing::sim_utilities utilities;
    test_target target(family_korva);
    target.set_word(0, revision_register, 0x02010020u);
    target.set_word(0, detail_register, 0x03u);
    target.set_word(0, core_id_register, 0);
    simulator::korva_xq_info_impl first(utilities, target, test_constants, {});
    EXPECT_EQ(target.description_.identity, first.version());

    // A record made again for the same target reads only the Pyrn bit and the core id.
    target.events.clear();
    simulator::korva_xq_info_impl again(utilities, target, test_constants, {});
    EXPECT_EQ(again.version(), first.version());
    EXPECT_EQ(target.events,
              (std::vector<std::string>{"read " + std::to_string(revision_register) + "+4 type 0",
                                        "read " + std::to_string(core_id_register) + "+4 type 0"}));
}

TEST(KorvaXqInfoImplTest, AFailedReadOfTheCoreMakesNoRecord) {
    xq_testing::sim_utilities utilities;
    test_target target(family_korva);
    // The revision register reads 0 and the alternative one is out of reach.
    target.set_word(0, revision_register, 0);
    EXPECT_THROW({ simulator::korva_xq_info_impl record(utilities, target, test_constants, {}); },
                 exceptions::memory_not_mapped);
    EXPECT_TRUE(utilities.texts_at(zel::log_level::info).empty());
}

} // namespace
