/*
 * Builds a core description for layout tests without a live target. The Config words go in through
 * the constructor, and read_configuration then queries an accessor that answers from a small map
 * of register numbers. Status goes in both ways from the same field, so the two agree.
 */
#include "debug/threads/mips/regs/tests/support/mips_core_words.h"

#include <map>

#include <boost/make_shared.hpp>

namespace mips_regs_test {

namespace {

// A core that answers the registers it was given and 0 for every other.
class MipsWordsAccessor : public targets::accessor {
public:
    explicit MipsWordsAccessor(std::map<std::uint32_t, std::uint32_t> words)
        : words_(std::move(words)) {}

    std::uint32_t read_word(const TargetAddress&, std::uint32_t) override { return 0; }
    std::vector<integer_variant>
    read_registers(const std::vector<std::uint32_t>& indexes) override {
        std::vector<integer_variant> values;
        for (std::uint32_t index : indexes) {
            // find adds no entry to the map, and pushing a value for a miss too keeps the result
            // as long as indexes and in the same order: with 84 and 67 stored, {67, 5} gives {fir,
            // 0}.
            const auto found = words_.find(index);
            values.emplace_back(found == words_.end() ? 0u : found->second);
        }
        return values;
    }
    void write_registers(const std::vector<std::uint32_t>&,
                         const std::vector<integer_variant>&) override {}
    bool has_register(std::uint32_t) override { return true; }

private:
    std::map<std::uint32_t, std::uint32_t> words_;
};

} // namespace

boost::shared_ptr<targets::mips::config> MakeMipsCore(const MipsCoreWords& words) {
    // Bit 31 of a Config register says that the next one exists, so it is set on entries 0 to 4 to
    // make the chain reach Config5. Entries 2 and 4 carry nothing else, and config5 goes in
    // unchanged.
    const std::vector<std::uint32_t> configs{words.config0 | bits::config_more,
                                             words.config1 | bits::config_more,
                                             bits::config_more,
                                             words.config3 | bits::config_more,
                                             bits::config_more,
                                             words.config5};
    auto core =
        boost::make_shared<targets::mips::config>(0x0001FF00u, words.status, words.dcr, configs);
    core->soc_kind = words.socKind;
    MipsWordsAccessor live({{84, words.status}, {67, words.fir}});
    core->read_configuration(live);
    return core;
}

} // namespace mips_regs_test
