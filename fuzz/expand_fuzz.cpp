// Expansion of $NAME, ${NAME} and $(TEXT) references. The bytes cut at zero bytes are the text
// to expand and the values that the lookup hands out: each name gets one of them, at most 24
// characters long, chosen by the name. A value starting with '!' makes the lookup throw.

#include "fuzz/fuzz_input.h"

#include "foundation/text/string_utils.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t max_value_length = 24;

struct lookup_failure : std::runtime_error {
    lookup_failure() : std::runtime_error("lookup failed") {}
};

class value_table {
public:
    explicit value_table(std::vector<std::string> parts) : parts_(std::move(parts)) {}

    zel::variable_lookup lookup() {
        return [this](const std::string& name) {
            ++calls_;
            if (parts_.size() < 2) {
                return std::string();
            }
            const std::string& value =
                parts_[1 + std::hash<std::string>()(name) % (parts_.size() - 1)];
            if (!value.empty() && value[0] == '!') {
                throw lookup_failure();
            }
            return value.substr(0, max_value_length);
        };
    }

    const std::string& text() const { return parts_[0]; }
    unsigned calls() const { return calls_; }
    void reset() { calls_ = 0; }

private:
    std::vector<std::string> parts_;
    unsigned calls_ = 0;
};

template <typename Expand>
void run(value_table& table, Expand expand) {
    table.reset();
    try {
        const std::string out = expand();
        // Each lookup adds at most one value to the text.
        const std::size_t bound = table.text().size() + table.calls() * max_value_length;
        fuzz::check(out.size() <= bound, "the expansion holds more than its lookups gave");
    } catch (const lookup_failure&) {
    }
    fuzz::check(table.calls() <= zel::max_expanded_references, "too many lookups in one call");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    value_table table(fuzz::split_at_zero(data, size));
    const zel::variable_lookup lookup = table.lookup();
    run(table, [&] { return zel::expand_with_commands(table.text(), lookup); });
    run(table, [&] { return zel::expand_variables(table.text(), lookup, true); });
    run(table, [&] { return zel::expand_variables(table.text(), lookup, false); });
    return 0;
}
