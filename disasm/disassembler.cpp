#include "disasm/disassembler.h"

#include "disasm/isa_mode_text.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace disasm {
namespace {

struct registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<disassembler>> engines;
};

registry& Engines() {
    static registry instance;
    return instance;
}

struct option_keyword {
    const char* text;
    std::uint32_t bits;
};

constexpr option_keyword option_keywords[] = {
    {"opstrings", OptionOpStrings},  {"effaddrs", OptionEffAddrs},   {"tracing", OptionTracing},
    {"must_align", OptionMustAlign}, {"uppercase", OptionUpperCase}, {"hexvals", OptionHexVals},
    {"symbolics", OptionSymbolics},  {"show_isa", OptionShowIsa},
};

bool IsSeparator(char c) {
    return c == ',' || c == '+' || c == '|' || c == ' ' || c == '\t';
}

} // namespace

const char* const mips_disasm = "mips_disasm";
const char* const jov_disasm = "jov_disasm";

disassembler::~disassembler() = default;

void RegisterDisassembler(const std::string& name, std::shared_ptr<disassembler> engine) {
    registry& r = Engines();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (engine) {
        r.engines[name] = std::move(engine);
    } else {
        r.engines.erase(name);
    }
}

std::shared_ptr<disassembler> FindDisassembler(const std::string& name) {
    registry& r = Engines();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.engines.find(name);
    if (found == r.engines.end()) {
        throw std::runtime_error("No disassembler is available for " + name);
    }
    return found->second;
}

std::uint32_t ParseDisassemblerOptions(const std::string& text) {
    std::uint32_t options = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        const std::string keyword = text.substr(at, end - at);
        bool known = false;
        for (const option_keyword& option : option_keywords) {
            if (keyword == option.text) {
                options |= option.bits;
                known = true;
            }
        }
        if (!known) {
            throw std::runtime_error("Unrecognised disassembler option " + keyword +
                                     " in : " + text);
        }
        at = end;
    }
    return options;
}

std::vector<std::uint32_t> IsaInstructionSizes(std::uint32_t isaMode) {
    if (isaMode & IsaJov) {
        return {12}; // three 32-bit words
    }
    switch (isaMode & IsaMipsField) {
    case IsaMicroMips:
    case IsaMicroMips64:
    case IsaMicroMipsR6:
    case IsaMicroMips64R6:
    case IsaMips16:
    case IsaMips16e2:
        return {2, 4};
    case IsaNanoMips:
    case IsaNanoMips64:
        return {2, 4, 6};
    default:
        return {4};
    }
}

} // namespace disasm
