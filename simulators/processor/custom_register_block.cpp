#include "simulators/processor/custom_register_block.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/simulator_target_view.h"
#include "cores/framework/virtual_vrell_utilities.h"

namespace simulator {

namespace {

constexpr char connected_text[] = "Connected To Memory Mapped Device";
constexpr char memory_name[] = "JTag memory";

constexpr std::uint8_t device_memory_type = 0;
constexpr std::uint32_t pc_index = 0;
constexpr std::uint32_t stop_code_in_reset = 7;
constexpr std::uint32_t stop_code_none = 8;
constexpr std::uint32_t report_the_stop = 3;

// The description record of the shape shared by the Korva family, the Quv cores and the
// device: 54 words, with a kind word, per-thread entries from word 36 and an identity word.
constexpr std::size_t record_words = 54;
constexpr std::uint32_t record_bytes = record_words * 4;
constexpr std::uint32_t kind_custom_register_block = 255;
constexpr std::size_t first_thread_word = 36;
constexpr std::size_t thread_words = 4;
constexpr std::uint32_t no_thread = 153;
constexpr std::size_t identity_word = 51;
constexpr std::size_t word_after_identity = 52;
constexpr std::uint32_t unset = 0xffffffffu;

core_description default_record() {
    core_description record;
    record.words.assign(record_words, unset);
    record.words[0] = record_bytes;
    record.words[2] = 1;
    for (std::size_t i = 3; i <= 6; ++i) {
        record.words[i] = 0;
    }
    record.words[7] = record.words[8] = record.words[9] = 1;
    record.words[10] = record.words[11] = 0;
    record.words[16] = 0;
    record.words[17] = 1;
    record.words[18] = record.words[19] = 0;
    return record;
}

} // namespace

custom_register_block::custom_register_block(virtual_vrell_utilities& utilities,
                                             target_view& target)
    : processor_base(utilities), target_(target), config_(0), no_registers_(targets::abi::unknown) {
}

integer_variant custom_register_block::read_register(std::uint32_t, std::uint32_t register_index) {
    if (register_index != pc_index) {
        throw registers::invalid_register_index(register_index);
    }
    return integer_variant(std::uint32_t{0});
}

void custom_register_block::write_register(std::uint32_t, std::uint32_t register_index,
                                           const integer_variant&) {
    throw registers::invalid_register_index(register_index);
}

const registers::simple_table& custom_register_block::register_table(std::uint32_t) {
    return no_registers_;
}

memory::accessor& custom_register_block::memory() {
    return utilities().memory();
}

std::uint32_t custom_register_block::stop_reason(std::uint32_t, const integer_variant&,
                                                 std::uint32_t) {
    return stop_code_in_reset;
}

std::uint32_t custom_register_block::handle_break(std::uint32_t, std::uint32_t,
                                                  const integer_variant&) {
    return report_the_stop;
}

void custom_register_block::reset(bool soft) {
    // A core already held in reset would be left alone; the device never reads as stopped, so
    // a hard reset always reaches the link.
    const std::uint32_t code =
        is_stopped(0) ? stop_reason(0, integer_variant(), 0) : stop_code_none;
    target_.reset_target();
    if (soft || code == stop_code_in_reset) {
        return;
    }
    target_.hard_reset();
}

std::uint32_t custom_register_block::core_config() {
    return config_.id();
}

void custom_register_block::connect() {
    utilities().info(connected_text);
}

void custom_register_block::register_memory(memory::registrar& registrar) {
    if (!target_.has_memory_type(device_memory_type)) {
        return;
    }
    zel::address_range whole_space;
    whole_space.kind = TargetAddress::kind_32;
    whole_space.flag = 1;
    registrar.set_alignment(device_memory_type, 1);
    registrar.add_descriptor(
        device_memory_type,
        memory::descriptor(whole_space, memory::unowned_accessor<memory::basic_accessor>(&target_),
                           memory_name, true));
}

std::shared_ptr<const core_description> custom_register_block::cpu_info() {
    auto record = std::make_shared<core_description>(default_record());
    record->words[1] = kind_custom_register_block;
    for (std::size_t i = 0; i < thread_words; ++i) {
        record->words[first_thread_word + i] = no_thread;
    }
    record->words[identity_word] = config_.id();
    record->words[word_after_identity] = 0;
    return record;
}

} // namespace simulator
