#include "probe_server/probe/settings_manager.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/probe/settings_core.h"

#include <cstdio>

namespace {

const char* const write_source = "write_setting";
const char* const notification_failed_format = "on_setting %s: %s\n";
const char* const any_core_text = "any core";
const char* const soc_text_prefix = "soc";
const char* const unknown_setting_prefix = "Unknown setting '";
const char* const unknown_setting_suffix = "'";
const char* const unknown_id_prefix = "<setting unknown: ";
const char* const unknown_id_suffix = ">";
const char* const bad_value_prefix = "Bad value for setting ";
const char* const bad_value_middle = ", must be one of {";
const char* const bad_value_suffix = "}";
const char* const probe_option_format =
    "Setting '%s' is a probe option and must not be used with %s scope";
const char* const wrong_kind_format =
    "Setting '%s' is a %s setting and is not valid for %s (available types are %s)";
const char* const all_failed_prefix = "on_setting ";
const char* const all_failed_suffix = " all cores failed\n";
const char* const list_value_format = "%s=0x%x";
const char* const list_core_value_format = "%s.s%uc%u=0x%08x";

std::string filled(const char* format, const std::string& a, const std::string& b) {
    const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, a.c_str(), b.c_str());
    text.resize(static_cast<std::size_t>(size));
    return text;
}

std::string filled(const char* format, const std::string& a, const std::string& b,
                   const std::string& c, const std::string& d) {
    const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    text.resize(static_cast<std::size_t>(size));
    return text;
}

[[noreturn]] void raise_probe_option(const std::string& name, int scope) {
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     filled(probe_option_format, name, scope_text(scope)));
}

[[noreturn]] void raise_wrong_kind(const std::string& name, std::uint32_t kind,
                                   const std::string& target, std::uint32_t available) {
    exceptions::raise_category_error(
        exceptions::code::bad_parameter,
        filled(wrong_kind_format, name, kinds_text(kind), target, kinds_text(available)));
}

// Puts a value back that the field held before; it was accepted once, so it is again.
void restore(settings_record& record, std::uint32_t id, std::uint32_t old_value) {
    settings_manager::put(record, id, old_value);
}

} // namespace

settings_manager::settings_manager() : defaults_(default_settings()), probe_values_(defaults_) {}

settings_manager::~settings_manager() {
    // A core model that outlives its manager by mistake must not reach back into it when it
    // goes.
    for (auto& entry : entries_) {
        if (entry.second.owner != nullptr) {
            entry.second.owner->manager_ = nullptr;
        }
    }
}

std::uint32_t settings_manager::setting_id(const std::string& name) {
    for (std::uint32_t id = 0; id < setting_count; ++id) {
        if (name == setting_at(id).name) {
            return id;
        }
    }
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     unknown_setting_prefix + name + unknown_setting_suffix);
}

std::string settings_manager::setting_name(std::uint32_t id) {
    if (id >= setting_count) {
        return unknown_id_prefix + std::to_string(id) + unknown_id_suffix;
    }
    return setting_at(id).name;
}

std::uint32_t settings_manager::get(const settings_record& record, std::uint32_t id) {
    // The field accessor hands out a writable field; nothing is written through it here.
    const setting_field f = setting_at(id).field(const_cast<settings_record&>(record));
    if (f.flag != nullptr) {
        return *f.flag ? 1 : 0;
    }
    return *f.number;
}

void settings_manager::put(settings_record& record, std::uint32_t id, std::uint32_t value) {
    const setting_definition& s = setting_at(id);
    const setting_field f = s.field(record);
    if (f.flag != nullptr) {
        *f.flag = value != 0;
        return;
    }
    if (s.accepted_count != 0) {
        bool accepted = false;
        std::string values;
        for (std::size_t i = 0; i < s.accepted_count; ++i) {
            accepted = accepted || s.accepted[i] == value;
            values += (i == 0 ? "" : ", ") + std::to_string(s.accepted[i]);
        }
        if (!accepted) {
            exceptions::raise_category_error(exceptions::code::bad_parameter,
                                             bad_value_prefix + std::string(s.display_name) +
                                                 bad_value_middle + values + bad_value_suffix);
        }
    }
    *f.number = value;
}

settings_manager::selection settings_manager::select(int scope, std::uint32_t soc,
                                                     std::uint32_t core) {
    selection result;
    if (scope == setting_scope::soc) {
        result.target = soc_text_prefix + std::to_string(soc);
        for (auto i = entries_.lower_bound({soc, 0}); i != entries_.end() && i->first.first == soc;
             ++i) {
            result.entries.push_back(&*i);
        }
    } else if (scope == setting_scope::core) {
        result.target = "s" + std::to_string(soc) + "c" + std::to_string(core);
        const auto i = entries_.find({soc, core});
        if (i != entries_.end()) {
            result.entries.push_back(&*i);
        }
    } else {
        result.target = any_core_text;
        for (auto& entry : entries_) {
            result.entries.push_back(&entry);
        }
    }
    return result;
}

settings_manager::selection settings_manager::select(int scope, std::uint32_t soc,
                                                     std::uint32_t core) const {
    // The selection only points into the map; a const caller only reads through it.
    return const_cast<settings_manager*>(this)->select(scope, soc, core);
}

std::uint32_t settings_manager::available_kinds(const selection& selected, int scope) {
    std::uint32_t kinds = scope == setting_scope::probe ? setting_kind::probe : 0;
    for (const auto* entry : selected.entries) {
        kinds |= entry->second.kinds;
    }
    // No core has a say yet: every setting may be used.
    return kinds == setting_kind::probe ? setting_kind::all : kinds;
}

std::string settings_manager::read_setting_list(bool include_values) const {
    const std::uint32_t available = available_kinds(select(setting_scope::probe, 0, 0), 0);
    std::string text;
    char line[160];
    for (std::uint32_t id = 0; id < setting_count; ++id) {
        const setting_definition& s = setting_at(id);
        if ((s.kind & available) == 0) {
            continue;
        }
        if (!text.empty()) {
            text += '\n';
        }
        if (!include_values) {
            text += s.name;
            continue;
        }
        const std::uint32_t probe_value = get(probe_values_, id);
        std::snprintf(line, sizeof line, list_value_format, s.name, probe_value);
        text += line;
        for (const auto& entry : entries_) {
            if ((entry.second.kinds & s.kind) == 0) {
                continue;
            }
            const std::uint32_t value = get(entry.second.record, id);
            if (value != probe_value) {
                std::snprintf(line, sizeof line, list_core_value_format, s.name, entry.first.first,
                              entry.first.second, value);
                text += '\n';
                text += line;
            }
        }
    }
    return text;
}

std::uint32_t settings_manager::read_setting(int scope, std::uint32_t soc, std::uint32_t core,
                                             const std::string& name) const {
    const std::uint32_t id = setting_id(name);
    const std::uint32_t kind = setting_at(id).kind;
    const selection selected = select(scope, soc, core);
    const std::uint32_t available = available_kinds(selected, scope);
    if (scope == setting_scope::probe) {
        if ((kind & available) == 0) {
            raise_wrong_kind(name, kind, any_core_text, available);
        }
        return get(probe_values_, id);
    }
    if (kind == setting_kind::probe) {
        raise_probe_option(name, scope);
    }
    for (const auto* entry : selected.entries) {
        if ((entry->second.kinds & kind) != 0) {
            return get(entry->second.record, id);
        }
    }
    raise_wrong_kind(name, kind, selected.target, available);
}

void settings_manager::write_setting(int scope, std::uint32_t soc, std::uint32_t core,
                                     const std::string& name, std::uint32_t value) {
    const std::uint32_t id = setting_id(name);
    const std::uint32_t kind = setting_at(id).kind;
    const selection selected = select(scope, soc, core);
    const std::uint32_t available = available_kinds(selected, scope);
    const std::uint32_t old_probe_value = get(probe_values_, id);

    if (scope == setting_scope::probe) {
        // A refused value raises here with nothing changed.
        put(probe_values_, id, value);
        // A setting no core can take is refused before anyone hears of it.
        if ((kind & available) == 0) {
            restore(probe_values_, id, old_probe_value);
            raise_wrong_kind(name, kind, selected.target, available);
        }
        if (observer_ != nullptr) {
            try {
                notify_setting(*observer_, id, value);
            } catch (const std::exception& e) {
                log_message(255, 255, server_log_level::exception, write_source,
                            notification_failed_format, name.c_str(), e.what());
                restore(probe_values_, id, old_probe_value);
                throw;
            } catch (...) {
                restore(probe_values_, id, old_probe_value);
                throw;
            }
        }
    } else {
        if (kind == setting_kind::probe) {
            raise_probe_option(name, scope);
        }
        if ((kind & available) == 0) {
            raise_wrong_kind(name, kind, selected.target, available);
        }
    }

    std::size_t succeeded = 0;
    std::vector<std::string> failures;
    const auto record_failure = [&](const core_key& key, const std::string& text) {
        failures.push_back(" : s" + std::to_string(key.first) + "c" + std::to_string(key.second) +
                           " : " + text);
        log_message(static_cast<int>(key.first), static_cast<int>(key.second),
                    server_log_level::exception, write_source, notification_failed_format,
                    name.c_str(), text.c_str());
    };
    for (auto* entry : selected.entries) {
        core_entry_record& e = entry->second;
        if (e.kinds == 0 || (e.kinds & kind) != 0) {
            const std::uint32_t old_value = get(e.record, id);
            try {
                put(e.record, id, value);
                if (e.owner != nullptr) {
                    notify_setting(*e.owner, id, value);
                }
                ++succeeded;
            } catch (const std::exception& failure) {
                restore(e.record, id, old_value);
                record_failure(entry->first, failure.what());
            }
        } else if (kind == setting_kind::probe) {
            // A probe setting reaching a core that does not store it.
            try {
                if (e.owner != nullptr) {
                    notify_setting(*e.owner, id, value);
                }
                ++succeeded;
            } catch (const std::exception& failure) {
                record_failure(entry->first, failure.what());
            }
        } else {
            ++succeeded; // not concerned
        }
    }

    if (scope == setting_scope::probe && !selected.entries.empty() && succeeded == 0) {
        restore(probe_values_, id, old_probe_value);
        std::string text = all_failed_prefix + name + all_failed_suffix;
        for (std::size_t i = 0; i < failures.size(); ++i) {
            text += (i == 0 ? "" : "\n") + failures[i];
        }
        exceptions::raise_category_error(exceptions::code::command_fatal, text);
    }
}

core_part& settings_manager::core_entry(std::uint32_t soc, std::uint32_t core) {
    auto i = entries_.find({soc, core});
    if (i == entries_.end()) {
        core_entry_record entry;
        entry.record = probe_values_;
        i = entries_.emplace(core_key{soc, core}, entry).first;
    }
    return i->second.record.core;
}

core_part& settings_manager::register_core(settings_core& owner, std::uint32_t soc,
                                           std::uint32_t core, std::uint32_t kinds) {
    core_entry(soc, core);
    core_entry_record& entry = entries_.at({soc, core});
    entry.owner = &owner;
    entry.kinds = kinds;
    return entry.record.core;
}

void settings_manager::unregister_core(const settings_core& owner, std::uint32_t soc,
                                       std::uint32_t core) {
    const auto i = entries_.find({soc, core});
    // Another core model may have taken the entry over since; it keeps it.
    if (i != entries_.end() && i->second.owner == &owner) {
        i->second.owner = nullptr;
        i->second.kinds = 0;
    }
}
