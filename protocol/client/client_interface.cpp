#include "protocol/client/client_interface.h"

#include <boost/regex.hpp>
#include <stdexcept>

namespace Nail {

namespace {

const char* const thread_id_pattern = "s(\\d+)c(\\d+)[tv](\\d+)(?:tc(\\d+))?$";
const char* const bad_thread_id_text = "Badly formatted thread id: ";
const char* const number_too_large_text = "Thread id number out of range: ";

std::uint16_t Number16(const std::string& digits) {
    // The digits are checked by the pattern; only their size can be wrong.
    unsigned long value = 0;
    for (const char digit : digits) {
        value = value * 10 + static_cast<unsigned long>(digit - '0');
        if (value > 0xFFFF) {
            throw std::out_of_range(number_too_large_text + digits);
        }
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

TargetSelector ParseThreadId(const std::string& text) {
    static const boost::regex pattern(thread_id_pattern);
    boost::smatch match;
    if (!boost::regex_match(text, match, pattern)) {
        throw std::runtime_error(bad_thread_id_text + text);
    }
    TargetSelector selector(Number16(match[1].str()), Number16(match[2].str()),
                            Number16(match[3].str()));
    if (match[4].matched) {
        selector.tc = static_cast<std::int16_t>(Number16(match[4].str()));
    }
    return selector;
}

std::vector<TargetSelector> ParseThreadIdList(const std::string& text) {
    std::vector<TargetSelector> selectors;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        selectors.push_back(
            ParseThreadId(text.substr(start, comma == std::string::npos ? comma : comma - start)));
        if (comma == std::string::npos) {
            return selectors;
        }
        start = comma + 1;
    }
}

std::vector<TargetSelector> SelectorsForThreadMask(std::uint32_t soc, std::uint32_t core,
                                                   std::uint8_t mask) {
    std::vector<TargetSelector> selectors;
    for (std::uint16_t thread = 0; thread < 8; ++thread) {
        if ((mask >> thread) & 1u) {
            selectors.emplace_back(soc, core, thread);
        }
    }
    return selectors;
}

} // namespace Nail
