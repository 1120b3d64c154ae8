#pragma once

// The session utilities of a simulator target for tests: a real memory map (which processors
// register their memories with), target settings, a canceller that counts its checks, and a
// log that keeps every line.

#include "cores/framework/memory/map.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "probe_server/serve_loop.h"
#include "probe_server/target_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xq_testing {

class counting_canceller : public ::canceller {
public:
    void check(std::uint64_t) override { ++checks; }
    unsigned checks = 0;
};

class sim_utilities : public simulator::virtual_vrell_utilities {
public:
    struct line {
        int level;
        std::string text;
    };

    // use_mdi_sdbbp: the text of the "use-mdi-to-simulate-sdbbp" setting.
    explicit sim_utilities(const std::string& use_mdi_sdbbp = "false");

    const config::target_settings& target_settings() override { return settings_; }
    memory::accessor& memory() override { return map_; }
    memory::registrar& memory_registrar() override { return map_; }
    ::canceller& canceller() override { return canceller_; }
    void clear() override { lines.clear(); }

    memory::map& map() noexcept { return map_; }
    unsigned canceller_checks() const noexcept { return canceller_.checks; }
    // The texts logged at that level, in order.
    std::vector<std::string> texts_at(int level) const;

    std::vector<line> lines;

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override;

private:
    config::target_settings_impl settings_;
    memory::map map_;
    counting_canceller canceller_;
};

} // namespace xq_testing
