#include "disasm/tests/support/objdump_text.h"

#include "disasm/carbon_mips_dis_model.h"
#include "targets/mips_register_naming.h"

#include <cctype>
#include <regex>
#include <sstream>

namespace disasm_test {

std::vector<std::string> Normalise(const std::string& text) {
    std::string lower;
    for (char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static const std::regex address(R"((^|[ ,\t])([0-9a-f]+) <[^>]*>)");
    lower = std::regex_replace(lower, address, "$010x$2");
    static const std::regex symbol(R"(<[^>]*>)");
    lower = std::regex_replace(lower, symbol, "");
    const std::size_t gap = lower.find_first_of(" \t");
    std::vector<std::string> pieces{lower.substr(0, gap)};
    if (pieces[0] == "(bad)" || pieces[0] == ".word" || pieces[0] == ".short") {
        return {".word"};
    }
    std::string rest = gap == std::string::npos ? std::string() : lower.substr(gap + 1);
    std::string operand;
    std::istringstream split(rest);
    static const std::regex number(R"((^|[^\w$.])(-?)(0x[0-9a-f]+|[0-9]+)\b)");
    while (std::getline(split, operand, ',')) {
        std::string compact;
        for (char c : operand) {
            if (!std::isspace(static_cast<unsigned char>(c))) {
                compact += c;
            }
        }
        std::string valued;
        auto begin = compact.cbegin();
        std::smatch m;
        while (std::regex_search(begin, compact.cend(), m, number)) {
            valued += std::string(begin, m[0].first) + m[1].str() + m[2].str() +
                      std::to_string(std::stoull(m[3].str(), nullptr, 0));
            begin = m[0].second;
        }
        valued += std::string(begin, compact.cend());
        if (!valued.empty()) {
            pieces.push_back(valued);
        }
    }
    return pieces;
}

std::string Joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& p : pieces) {
        text += (text.empty() ? "" : "|") + p;
    }
    return text;
}

std::vector<std::string> Cp0ByNumber(const std::vector<std::string>& pieces,
                                     targets::abi::type abi) {
    std::vector<std::string> out;
    static const std::regex unnamed(R"(cp0\.([0-9]+)\.([0-9]+))");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::uint32_t number = 0, select = 0;
        bool cp0 = false;
        std::smatch m;
        if (i > 0 && std::regex_match(pieces[i], m, unnamed)) {
            number = std::stoul(m[1].str());
            select = std::stoul(m[2].str());
            cp0 = true;
        } else if (i > 0 && pieces[i][0] != '$') {
            try {
                const std::uint32_t index = targets::mips::register_index(abi, pieces[i]);
                if (index >= disasm::carbon_mips_dis_model::cp0_base &&
                    index < disasm::carbon_mips_dis_model::cp0_base + 256) {
                    number = (index - disasm::carbon_mips_dis_model::cp0_base) % 32;
                    select = (index - disasm::carbon_mips_dis_model::cp0_base) / 32;
                    cp0 = true;
                }
            } catch (const std::runtime_error&) {
            }
        }
        if (!cp0) {
            out.push_back(pieces[i]);
            continue;
        }
        out.push_back("$" + std::to_string(number));
        if (select != 0) {
            out.push_back(std::to_string(select));
        }
    }
    return out;
}

} // namespace disasm_test
