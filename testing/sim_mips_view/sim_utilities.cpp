#include "testing/sim_mips_view/sim_utilities.h"

namespace xq_testing {

sim_utilities::sim_utilities(const std::string& use_mdi_sdbbp)
    : settings_(std::string(), use_mdi_sdbbp, "false") {}

std::vector<std::string> sim_utilities::texts_at(int level) const {
    std::vector<std::string> texts;
    for (const line& l : lines) {
        if (l.level == level) {
            texts.push_back(l.text);
        }
    }
    return texts;
}

void sim_utilities::do_log(int level, const std::string&, const std::string& text) {
    lines.push_back(line{level, text});
}

} // namespace xq_testing
