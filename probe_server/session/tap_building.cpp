/*
 * Turns the "sim" setting into the TAP that a session scans through. try_build_tap picks the
 * builder by kind and lets failures out, create_with_context adds the "sim" text to them, and
 * build_tap logs the result and falls back to a retryable_tap that runs the same creation later.
 * The QB34 branch has a fallback of its own, j3_tap_faulty, so a device that fails to open does
 * not reach the retry path. The one piece of shared state is the node provider, which has to be
 * set before the QB34 TAP that should use it is built.
 */
#include "probe_server/session/tap_building.h"

#include "jtag/tap/busblaster_tap.h"
#include "jtag/tap/j3_tap_faulty.h"
#include "jtag/tap/j_tap.h"
#include "jtag/tap/socket_tap.h"
#include "jtag/tap/tap_adaptor.h"
#include "jtag/tap/tinyscript_tap.h"

#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/comms_kind.h"
#include "probe_server/server_exception.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace {

const char* const tinytap_kind = "tinytap";
const char* const sockettap_kind = "sockettap";
const char* const busblaster_kind = "busblaster";
const char* const qb34_kind = "qb34";

const char* const unknown_protocol_prefix = "Unknown protocol: ";
const char* const failed_to_create_format = "Failed to create %s : %s";
const char* const build_source = "build_tap";
const char* const try_build_source = "try_build_tap";

constexpr int no_soc = 255;
constexpr int no_core = 255;

// The link settings of the QB34 engine, read from the session's probe values whenever the
// engine needs them, so later changes take effect.
class session_link_settings : public probe_link_settings {
public:
    explicit session_link_settings(settings_manager& settings) : settings_(settings) {}

    std::uint32_t cjtag_oac_length() const override { return probe().cjtag_oac_length; }
    std::uint32_t cjtag_oac_data0() const override { return probe().cjtag_oac_data_0; }
    std::uint32_t cjtag_oac_data1() const override { return probe().cjtag_oac_data_1; }
    std::uint32_t jtag_input_edge() const override { return probe().jtag_input_edge; }
    std::uint32_t jtag_output_edge() const override { return probe().jtag_output_edge; }

private:
    // Looks the values up anew on each call and keeps no copy; the settings manager must therefore
    // live as long as the engine that asks.
    const probe_settings& probe() const { return settings_.probe_values().probe; }

    settings_manager& settings_;
};

// The link settings must exist before the engine that refers to them, and go with it.
struct link_settings_holder {
    explicit link_settings_holder(settings_manager& settings) : link(settings) {}
    session_link_settings link;
};

// Base classes are constructed in the order they are listed and destroyed in reverse. With
// link_settings_holder first, link is complete before j3_tap receives a reference to it and still
// exists while j3_tap is destroyed. Swapping the two bases, or making link a member, would hand
// the engine an object not yet built.
class session_j3_tap : private link_settings_holder, public j3_tap {
public:
    explicit session_j3_tap(settings_manager& settings)
        : link_settings_holder(settings), j3_tap(link) {}
    session_j3_tap(settings_manager& settings, qb34::device_nodes& nodes)
        : link_settings_holder(settings), j3_tap(link, nodes) {}
};

// The function-local static is created on first use, so the provider can be set during another
// source's static initialisation too.
qb34_nodes_provider& nodes_provider() {
    static qb34_nodes_provider provider;
    return provider;
}

std::shared_ptr<tap> build_socket_tap(const std::string& address) {
    // The wrapping order matters: the socket is innermost, then counting, IR caching and scan
    // repeating, with zel_slow_tap_adaptor as the object that callers hold. Each std::move hands
    // the inner pointer on, so this function keeps no second owner.
    std::shared_ptr<tap> raw = std::make_shared<socket_tap>(address);
    auto counting = std::make_shared<counting_tap_adaptor>(std::move(raw));
    auto caching = std::make_shared<ir_caching_tap_adaptor>(std::move(counting));
    auto repeating = std::make_shared<repeatable_scan_adaptor>(std::move(caching));
    return std::make_shared<zel_slow_tap_adaptor>(std::move(repeating));
}

std::shared_ptr<tap> build_qb34_tap(settings_manager& probe_settings) {
    try {
        // The condition tests whether the std::function holds a target; an empty one means that no
        // provider was set.
        if (const qb34_nodes_provider& provider = nodes_provider()) {
            const std::unique_ptr<qb34::device_nodes> nodes = provider();
            if (!nodes) {
                // A std::logic_error is not one of the server's own exceptions, so the handler
                // below does not turn it into a j3_tap_faulty. It passes on to the caller like any
                // other construction failure.
                throw std::logic_error("the QB34 node provider gave no nodes");
            }
            return std::make_shared<session_j3_tap>(probe_settings, *nodes);
        }
        return std::make_shared<session_j3_tap>(probe_settings);
    } catch (const exceptions::base_exception& e) {
        log_message(no_soc, no_core, server_log_level::error, try_build_source, "%s\n", e.what());
        log_message(no_soc, no_core, server_log_level::info, try_build_source, "%s\n",
                    j3_tap_faulty::upgrade_needed_text);
        return std::make_shared<j3_tap_faulty>();
    }
}

// try_build_tap with the "sim" text in front of any failure.
std::shared_ptr<tap> create_with_context(const config::target_settings& settings,
                                         settings_manager& probe_settings) {
    try {
        return try_build_tap(settings, probe_settings);
    } catch (const std::exception& e) {
        // With a "sim" text of "abc" and a failure text of "no device" the message reads "Failed
        // to create abc : no device". The original exception type is lost here; callers see a
        // std::runtime_error.
        throw std::runtime_error(
            zel::format_text(failed_to_create_format, settings.sim().c_str(), e.what()));
    }
}

} // namespace

void set_qb34_nodes_provider(qb34_nodes_provider provider) {
    nodes_provider() = std::move(provider);
}

std::shared_ptr<tap> try_build_tap(const config::target_settings& settings,
                                   settings_manager& probe_settings) {
    const std::string kind = comms_kind_of_sim(settings.sim());
    if (kind == tinytap_kind) {
        return make_tinyscript_tap(settings);
    }
    if (kind == sockettap_kind) {
        return build_socket_tap(comms_argument_of_sim(settings.sim()));
    }
    if (kind == busblaster_kind) {
        return make_busblaster_tap(settings);
    }
    if (kind == qb34_kind) {
        return build_qb34_tap(probe_settings);
    }
    throw exceptions::simulator_error(unknown_protocol_prefix + kind);
}

std::shared_ptr<tap> build_tap(const config::target_settings& settings,
                               settings_manager& probe_settings) {
    try {
        return create_with_context(settings, probe_settings);
    } catch (const std::exception& e) {
        log_message(no_soc, no_core, server_log_level::error, build_source, "%s\n", e.what());
        // The lambda runs after this call has returned, so it captures the addresses of the two
        // settings objects. A retry thus reads the settings as they are then, not as they were at
        // the first attempt.
        const config::target_settings* target = &settings;
        settings_manager* probe = &probe_settings;
        return std::make_shared<retryable_tap>(
            e.what(), [target, probe] { return create_with_context(*target, *probe); });
    }
}
