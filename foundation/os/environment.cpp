#include "foundation/os/environment.h"

#include "foundation/os/command_line.h"

#include <algorithm>
#include <cctype>

// The process environment, environ.
#include <unistd.h>

namespace ipc {

namespace {

// The name of an entry is what stands before its first "=".
std::string name_key(const std::string& entry) {
    std::string key = entry.substr(0, entry.find('='));
    for (char& c : key) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

bool name_less(const std::string& a, const std::string& b) {
    // Byte order, as unsigned bytes.
    const std::string ka = name_key(a);
    const std::string kb = name_key(b);
    return std::lexicographical_compare(
        ka.begin(), ka.end(), kb.begin(), kb.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
}

bool same_name(const std::string& a, const std::string& b) {
    return !name_less(a, b) && !name_less(b, a);
}

} // namespace

environment::environment() : environment(environ) {}

environment::environment(const char* const* block) {
    for (; block != nullptr && *block != nullptr; ++block) {
        set(*block);
    }
}

void environment::ensure_sorted() const {
    if (sorted_) {
        return;
    }
    std::stable_sort(entries_.begin(), entries_.end(), name_less);
    entries_.erase(std::unique(entries_.begin(), entries_.end(), same_name), entries_.end());
    sorted_ = true;
}

void environment::set(const std::string& entry) {
    ensure_sorted();
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), entry, name_less);
    if (at != entries_.end() && same_name(*at, entry)) {
        *at = entry;
        return;
    }
    const bool still_sorted = entries_.empty() || name_less(entries_.back(), entry);
    entries_.push_back(entry);
    sorted_ = still_sorted;
}

environment::const_iterator environment::find(const std::string& name) const {
    ensure_sorted();
    // A name with an "=" in it could match an entry by its leading part only.
    if (name.find('=') != std::string::npos) {
        return entries_.end();
    }
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), name, name_less);
    if (at != entries_.end() && same_name(*at, name)) {
        return at;
    }
    return entries_.end();
}

std::optional<std::string> environment::get(const std::string& name) const {
    const auto at = find(name);
    if (at == entries_.end()) {
        return std::nullopt;
    }
    const auto equals = at->find('=');
    return equals == std::string::npos ? std::string() : at->substr(equals + 1);
}

std::string environment::get(const std::string& name, const std::string& fallback) const {
    return get(name).value_or(fallback);
}

zel::variable_lookup environment::lookup_function() const {
    return [self = this, fallback = std::string()](const std::string& name) {
        return self->get(name, fallback);
    };
}

std::string environment::expand(const std::string& text) const {
    return zel::expand_with_commands(text, lookup_function());
}

std::string environment::apply_assignments(const std::string& command_line,
                                           const zel::variable_lookup& lookup) {
    const std::vector<std::string> arguments = file_ops::split_arguments(command_line);
    auto command = arguments.begin();
    std::vector<std::string> assignments;
    for (; command != arguments.end() && command->find('=') != std::string::npos; ++command) {
        assignments.push_back(zel::expand_with_commands(*command, lookup));
    }
    for (const std::string& assignment : assignments) {
        set(assignment);
    }
    return file_ops::join_arguments(command, arguments.end());
}

} // namespace ipc
