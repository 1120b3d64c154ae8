#pragma once

// The settings store of one probe session: the built-in defaults, the probe-level values (also
// the starting values of every new core entry) and one entry per core, keyed by SoC and core
// number. The host reads and writes settings by name at probe, SoC or core scope; a write is
// checked against the setting's accepted values and against the kinds of the cores it reaches,
// stored, and notified to the session's observer (probe scope) and to the core models it
// concerns.
//
// Failures are target-command errors (category 2): code 3 for an unknown name, a refused value
// or a setting that does not fit the scope or the cores, code 1 when a probe-scope write failed
// on every core. A failed write leaves the probe values as they were.
//
// Used by the session's serve loop only; nothing is locked.

#include "probe_server/probe/settings_observer.h"
#include "probe_server/probe/settings_record.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class settings_core;

class settings_manager : private boost::noncopyable {
public:
    // SoC number, then core number.
    using core_key = std::pair<std::uint32_t, std::uint32_t>;

    struct core_entry_record {
        // The core model registered for the key; null when there is none.
        settings_core* owner = nullptr;
        settings_record record;
        // The kinds of the registered core model; 0 when there is none.
        std::uint32_t kinds = 0;
    };
    using entry_map = std::map<core_key, core_entry_record>;

    settings_manager();
    // Core models should be gone before the manager; one left over is cut loose.
    ~settings_manager();

    // Told of every probe-scope write; not owned, may be null.
    void set_observer(settings_observer* observer) noexcept { observer_ = observer; }
    settings_observer* observer() const noexcept { return observer_; }

    // The id of the setting with exactly this name; raises "Unknown setting '<name>'".
    static std::uint32_t setting_id(const std::string& name);
    // The name, or "<setting unknown: <id>>" for an id of 80 or more.
    static std::string setting_name(std::uint32_t id);

    // A boolean reads as 1 or 0.
    static std::uint32_t get(const settings_record& record, std::uint32_t id);
    // A boolean stores value != 0; a value that the setting does not accept is refused with
    // the setting's "Bad value" message and the field keeps its value.
    static void put(settings_record& record, std::uint32_t id, std::uint32_t value);

    // The names of the settings that the registered cores can use, one per line in id order;
    // with values, each name is followed by "=0x" and the probe value, and by one line per core
    // whose value differs.
    std::string read_setting_list(bool include_values) const;
    std::uint32_t read_setting(int scope, std::uint32_t soc, std::uint32_t core,
                               const std::string& name) const;
    void write_setting(int scope, std::uint32_t soc, std::uint32_t core, const std::string& name,
                       std::uint32_t value);

    // The core part of the entry's record, the entry created from the probe values when it is
    // missing.
    core_part& core_entry(std::uint32_t soc, std::uint32_t core);

    const settings_record& defaults() const noexcept { return defaults_; }
    settings_record& probe_values() noexcept { return probe_values_; }
    const settings_record& probe_values() const noexcept { return probe_values_; }
    const entry_map& core_entries() const noexcept { return entries_; }

private:
    friend class settings_core;

    struct selection {
        std::vector<entry_map::value_type*> entries; // in key order
        std::string target;
    };

    selection select(int scope, std::uint32_t soc, std::uint32_t core);
    selection select(int scope, std::uint32_t soc, std::uint32_t core) const;
    static std::uint32_t available_kinds(const selection& selected, int scope);

    core_part& register_core(settings_core& owner, std::uint32_t soc, std::uint32_t core,
                             std::uint32_t kinds);
    void unregister_core(const settings_core& owner, std::uint32_t soc, std::uint32_t core);

    settings_record defaults_;
    settings_observer* observer_ = nullptr;
    settings_record probe_values_;
    entry_map entries_;
};
