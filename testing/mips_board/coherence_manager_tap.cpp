/*
 * Turns the text of a "cm" chain description into a configuration and builds a TAP from it. The
 * parser runs when the chain reads the description, and the maker it yields builds a new TAP with
 * its own trace block on each call. The scan registers and trace_block() share that one block, so
 * what either does to it shows in the other.
 */
#include "testing/mips_board/coherence_manager_tap.h"

#include "testing/jtag_chain/chain_server.h"

#include <stdexcept>
#include <vector>

namespace xq_testing {

namespace {

const char* const kind_name = "cm";
constexpr unsigned ir_length = 5;
constexpr std::uint64_t idcode_instruction = 0x01;
constexpr std::uint64_t impcode_instruction = 0x03;

device_config device_of(const coherence_manager_config& config) {
    device_config d;
    d.ir_length = ir_length;
    d.idcode = config.idcode;
    d.idcode_instruction = idcode_instruction;
    d.ir_capture = 1;
    return d;
}

} // namespace

coherence_manager_config parse_coherence_manager_description(const std::string& text) {
    // front() needs at least one item back from the split, for an empty text too.
    const std::vector<std::string> items = split_description(text, ',');
    if (items.front() != kind_name) {
        throw std::invalid_argument("a cm description starts with \"cm\", found \"" + text + "\"");
    }
    coherence_manager_config config;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        // The first '=' splits the item, so "idcode=1=2" gives the value "1=2". A repeated key
        // overwrites: "cm,fill=4,fill=8" leaves 8.
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            throw std::invalid_argument("expected key=value in the cm description, found \"" +
                                        item + "\"");
        }
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        // Called only once a key has matched, so an unknown key is reported as such before its
        // value is looked at.
        const auto word = [&value, &key] {
            return static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, key + " in the cm description"));
        };
        if (key == "idcode") {
            config.idcode = word();
        } else if (key == "impcode") {
            config.impcode = word();
        } else if (key == "tcbconfig") {
            config.tcb_config = word();
        } else if (key == "fill") {
            config.fill_words = word();
        } else {
            throw std::invalid_argument("unknown item in the cm description: \"" + item + "\"");
        }
    }
    return config;
}

coherence_manager_tap::coherence_manager_tap(const coherence_manager_config& config)
    : device(device_of(config)), config_(config),
      block_(std::make_shared<trace_control_block>(config.tcb_config)) {
    add_register(impcode_instruction, std::make_shared<constant_register>(32, config.impcode));
    // Each register is handed the shared pointer's block, and becomes shared itself because the
    // device keeps shared registers.
    for (auto& [instruction, reg] : make_tcb_tap_registers(block_)) {
        add_register(instruction, std::shared_ptr<data_register>(std::move(reg)));
    }
    // Recorded straight into the block, without scans: fill=3 records words 0, 1 and 2, and fill=0
    // none.
    for (std::uint32_t k = 0; k < config.fill_words; ++k) {
        block_->record(trace_pattern_word(k));
    }
}

void add_coherence_manager_kind() {
    add_tap_kind(kind_name, [](const std::string& text) {
        // Parsing here makes a bad description throw before any TAP is built; the maker keeps its
        // own copy of the result.
        const coherence_manager_config config = parse_coherence_manager_description(text);
        return device_maker([config] { return std::make_shared<coherence_manager_tap>(config); });
    });
}

} // namespace xq_testing
