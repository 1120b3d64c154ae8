#include "simulators/comms/mdi_support.h"

#include "foundation/log/logger.h"
#include "foundation/text/regex.h"
#include "probe_server/serve_loop.h"

#include <cstdio>
#include <cstdlib>

namespace simulator {

namespace {

const char* const device_name_pattern = ".*_v(pe|p|c)([0-9]+)";

class stdout_logger : public zel::logger {
protected:
    void do_log(int, const std::string&, const std::string& text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }
};

const zel::regex& device_name_expression() {
    static const zel::regex expression(device_name_pattern,
                                       zel::regex::extended | zel::regex::icase);
    return expression;
}

} // namespace

mdi_callbacks::~mdi_callbacks() = default;

zel::logger& stdout_progress() {
    static stdout_logger* logger = new stdout_logger; // lives to the end of the program
    return *logger;
}

::canceller& dummy_canceller() {
    static null_canceller* never = new null_canceller; // lives to the end of the program
    return *never;
}

bool is_mdi_device_name(const std::string& name, std::uint32_t* number) {
    zel::smatch match;
    if (!zel::regex_match(name, match, device_name_expression())) {
        return false;
    }
    if (number != nullptr) {
        *number = static_cast<std::uint32_t>(std::strtoul(match[2].str().c_str(), nullptr, 10));
    }
    return true;
}

std::uint32_t mdi_element(const std::uint32_t* array, std::uint32_t n, std::uint32_t i,
                          std::uint32_t default_value) {
    return array != nullptr && i < n ? array[i] : default_value;
}

std::uint32_t set_mdi_element(std::uint32_t* array, std::uint32_t n, std::uint32_t i,
                              std::uint32_t value) {
    if (array == nullptr || i >= n) {
        return n;
    }
    array[i] = value;
    return value;
}

} // namespace simulator
