#include "simulators/session/ruv_log_format.h"

#include "foundation/numbers/basic_accessor.h"

namespace simulator {

namespace {

// The words the simulator collected, with the texts read from target memory.
class word_list_source : public zel::ruv_log_source {
public:
    word_list_source(std::uint32_t context, const std::vector<std::uint32_t>& words,
                     memory::basic_accessor& accessor)
        : context_(context), words_(words), accessor_(accessor) {}

    bool word(std::size_t index, std::uint32_t& out) override {
        if (index >= words_.size()) {
            return false;
        }
        out = words_[index];
        return true;
    }

    std::string text(std::uint32_t address) override {
        return accessor_.read_string(context_, TargetAddress(address, TargetAddress::kind_32),
                                     static_cast<std::uint32_t>(ruv_log_max_text), 0);
    }

private:
    std::uint32_t context_;
    const std::vector<std::uint32_t>& words_;
    memory::basic_accessor& accessor_;
};

} // namespace

std::string format_ruv_log(std::uint32_t context, const std::vector<std::uint32_t>& words,
                           memory::basic_accessor& accessor) {
    if (words.empty()) {
        return std::string();
    }
    word_list_source source(context, words, accessor);
    return zel::format_ruv_log_text(source.text(words[0]), source).text;
}

} // namespace simulator
