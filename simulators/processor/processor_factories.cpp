#include "simulators/processor/processor_factories.h"

#include "cores/mips/mips_sim/mips_factory.h"
#include "cores/quv/quv_sim/quv_factory.h"
#include "probe_server/server_exception.h"
#include "simulators/processor/custom_register_block_factory.h"
#include "simulators/processor/korva_factory.h"

namespace simulator {

namespace {

constexpr char no_compatible_processor_text[] =
    "No compatible processor object was found for this target";
constexpr std::uint8_t code_no_processor = 5;

} // namespace

processor_factory_list make_processor_factories() {
    processor_factory_list factories;
    factories.push_back(std::make_shared<quv_factory>());
    factories.push_back(std::make_shared<korva_factory>());
    factories.push_back(std::make_shared<mips_factory>());
    factories.push_back(std::make_shared<custom_register_block_factory>());
    return factories;
}

std::unique_ptr<xq_info> find_processor_identity(const processor_factory_list& factories,
                                                 virtual_vrell_utilities& utilities,
                                                 target_view& target) {
    for (const auto& factory : factories) {
        if (std::unique_ptr<xq_info> identity = factory->create(utilities, target)) {
            return identity;
        }
    }
    exceptions::raise_probe_category_error(code_no_processor, no_compatible_processor_text);
}

} // namespace simulator
