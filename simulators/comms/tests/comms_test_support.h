#pragma once

// What the comms tests share: target settings made from a few keys, a logger that keeps what it
// is told, and the folder of the XQtiny stand-in.

#include "foundation/log/logger.h"
#include "foundation/settings/section_impl.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "testing/test_main/test_file_paths.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace comms_test {

// Settings with these keys ("sim", "search-path", ...) applied over the defaults.
inline std::unique_ptr<config::target_settings_impl>
settings_with(const std::map<std::string, std::string>& keys) {
    auto settings = std::make_unique<config::target_settings_impl>("", "false", "false");
    zel::persistence::iosection section = zel::persistence::make_section_impl();
    for (const auto& key : keys) {
        section.set(key.first, key.second);
    }
    settings->apply(section);
    return settings;
}

struct logged {
    int level;
    std::string text;
};

// Records every message. Threads of the code under test may log while a test looks: a test reads
// through snapshot() and clears through clear() then; it may read lines itself once nothing logs.
class recording_logger : public zel::logger {
public:
    int level() const override { return 0; }
    std::vector<logged> lines;

    std::vector<logged> snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines.clear();
    }

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines.push_back({level, text});
    }

private:
    mutable std::mutex mutex_;
};

// The category, code and text of what the call throws; category 0 when it throws nothing.
template <typename Call>
exceptions::error_triple failure_of(Call call) {
    try {
        call();
    } catch (const exceptions::base_exception& e) {
        return {e.category(), e.code(), e.what()};
    }
    return {0, 0, std::string()};
}

// The stand-in's folder, which holds it as XQtinyscript.so too.
inline std::string stand_in_directory() {
    const std::string file = xq_test_path("XQ_FAKE_XQTINY");
    return file.substr(0, file.rfind('/'));
}

} // namespace comms_test
