// The comms registry: which factory a "sim" value reaches, the kind and argument of the value
// against Boost's Perl-syntax regular expressions, and the server's own registry.

#include "simulators/comms/comms_registrar.h"

#include "foundation/tests/support/scoped_environment.h"
#include "foundation/text/regex.h"
#include "probe_server/comms_kind.h"
#include "simulators/comms/all_comms_factory.h"
#include "simulators/comms/bounded_simulator_comms.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/comms/xqtiny_comms.h"
#include "simulators/galnor/galnor_comms.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using comms_test::recording_logger;

// The link of the kind that a library link's bound serves, null for any other link.
template <typename Link>
Link* served_link(const std::shared_ptr<simulator::basic_simulator_comms>& link) {
    auto* bounded = dynamic_cast<simulator::bounded_simulator_comms*>(link.get());
    return bounded != nullptr ? dynamic_cast<Link*>(&bounded->inner()) : nullptr;
}

// The "sim" pattern as written, and the kind and argument it gives.
std::pair<std::string, std::string> oracle(const std::string& sim) {
    static const zel::regex pattern("^([a-z0-9_]{2, 20}):(.*)$", zel::regex::perl);
    zel::smatch match;
    if (zel::regex_match(sim, match, pattern)) {
        return {match[1].str(), match[2].str()};
    }
    return {"exec", sim};
}

TEST(CommsKindPatternTest, KindAndArgumentAsTheRegularExpressionSplitsThem) {
    std::vector<std::string> values = {
        "tiny:probe7",
        "mdi_tulk:",
        "Tiny:probe",
        "t:probe",
        "probe",
        "",
        ":",
        "ab:",
        "abcdefghijklmnopqrst:x",
        "abcdefghijklmnopqrstu:x",
        "tiny:a:b",
        "ti ny:x",
        "tiny :x",
        "tiny:line\nnext",
        "tiny\n:x",
        "x\ntiny:y",
        "a_9:c:\\path",
        "exec:/bin/sim -x",
    };
    // And values drawn from the characters that matter, of every length around the limits.
    std::mt19937 random(45);
    const std::string alphabet = "az09_:A- \n";
    for (int i = 0; i < 2000; ++i) {
        std::string value(random() % 26, ' ');
        for (char& c : value) {
            c = alphabet[random() % alphabet.size()];
        }
        // Mostly kind characters before a colon.
        if (random() % 2 == 0 && value.size() > 2) {
            value[random() % value.size()] = ':';
        }
        values.push_back(value);
    }
    for (const std::string& value : values) {
        const auto expected = oracle(value);
        EXPECT_EQ(comms_kind_of_sim(value), expected.first) << value;
        EXPECT_EQ(comms_argument_of_sim(value), expected.second) << value;
    }
}

// A factory that notes what it was asked and answers with a link of no targets.
class noting_factory : public simulator::comms_factory {
public:
    explicit noting_factory(std::vector<std::string>& notes, std::string name)
        : notes_(notes), name_(std::move(name)) {}
    std::shared_ptr<simulator::basic_simulator_comms>
    create(const config::target_settings& s, zel::logger&, std::uint32_t session) override {
        notes_.push_back(name_ + " " + s.sim() + " " + std::to_string(session));
        return nullptr;
    }

private:
    std::vector<std::string>& notes_;
    std::string name_;
};

TEST(CommsRegistrarTest, TheKindOfTheSimValueChoosesTheFactory) {
    std::vector<std::string> notes;
    simulator::comms_registrar registrar;
    registrar.add("tiny", std::make_unique<noting_factory>(notes, "first"));
    registrar.add("exec", std::make_unique<noting_factory>(notes, "exec"));
    // A second factory under a name keeps the first.
    registrar.add("tiny", std::make_unique<noting_factory>(notes, "second"));
    try {
        registrar.add("null", nullptr);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Null pointer in ptr_map_adapter::insert()");
    }
    recording_logger logger;
    for (const char* sim : {"tiny:probe", "/bin/simulator -f", "T:x"}) {
        registrar.create(*comms_test::settings_with({{"sim", sim}}), logger, 17);
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"first tiny:probe 17", "exec /bin/simulator -f 17",
                                               "exec T:x 17"}));
    for (const char* sim : {"scan:x", "null:x", "mdi_tulk:"}) {
        try {
            registrar.create(*comms_test::settings_with({{"sim", sim}}), logger, 0);
            FAIL() << sim;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), std::string("Unable to create comms for : ") + sim);
        }
    }
}

TEST(AllCommsFactoryTest, ServesTheXqtinySapMdiAndGalnorKindsAndRefusesTheOthers) {
    simulator::all_comms_factory factory;
    recording_logger logger;
    test_support::scoped_environment socs("FAKE_XQTINY_SOCS", "quv:2");
    test_support::scoped_environment fail("FAKE_XQTINY_FAIL", nullptr);
    auto settings = comms_test::settings_with(
        {{"sim", "tiny:probe3"}, {"search-path", comms_test::stand_in_directory()}});
    auto link = factory.create(*settings, logger, 0);
    ASSERT_NE(served_link<simulator::xqtiny_comms>(link), nullptr);
    EXPECT_EQ(link->target_count(), 1);
    EXPECT_TRUE(logger.lines.empty());
    // The Galnor kind reaches the cores of the stand-in library.
    {
        test_support::scoped_environment cores("GALNOR_STAND_IN_CORES", nullptr);
        const std::string galnor_directory = XQ_GALNOR_STAND_IN_DIR;
        auto galnor =
            factory.create(*comms_test::settings_with(
                               {{"sim", "galnor:board"}, {"search-path", galnor_directory}}),
                           logger, 0);
        ASSERT_NE(served_link<simulator::galnor_comms>(galnor), nullptr);
        EXPECT_EQ(galnor->target_count(), 2);
    }
    // Links the server does not have are unknown kinds.
    for (std::size_t i = 0; i < comms_kinds.size(); ++i) {
        const std::string sim = std::string(comms_kinds[i]) + ":x";
        if (sim == "tiny:x" || sim == "exec:x" || sim == "ext:x" || sim == "simulator:x") {
            continue;
        }
        // The MDI kinds answer a simulator they cannot reach with a link that tells why.
        if (sim == "mdi_tulk:x" || sim == "mdi_remote_tulk:x") {
            recording_logger mdi_logger;
            auto mdi = factory.create(*comms_test::settings_with({{"sim", sim}}), mdi_logger, 0);
            EXPECT_EQ(mdi->target_count(), 0) << sim;
            ASSERT_FALSE(mdi_logger.lines.empty()) << sim;
            EXPECT_EQ(mdi_logger.lines.back().text.rfind("Failed to attach to " + sim + " : ", 0),
                      0u)
                << mdi_logger.lines.back().text;
            continue;
        }
        // The Galnor kind without its library is a link without targets that says why.
        if (sim == "galnor:x") {
            recording_logger galnor_logger;
            auto galnor =
                factory.create(*comms_test::settings_with({{"sim", sim}}), galnor_logger, 0);
            ASSERT_NE(served_link<simulator::galnor_comms>(galnor), nullptr);
            EXPECT_EQ(galnor->target_count(), 0);
            ASSERT_FALSE(galnor_logger.lines.empty());
            EXPECT_EQ(galnor_logger.lines.back().text.rfind("Failed to load galnor library (", 0),
                      0u)
                << galnor_logger.lines.back().text;
            continue;
        }
        try {
            factory.create(*comms_test::settings_with({{"sim", sim}}), logger, 0);
            FAIL() << sim;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "Unable to create comms for : " + sim);
        }
    }
}

} // namespace
