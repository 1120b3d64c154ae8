#include "foundation/os/environment.h"

#include "foundation/os/command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>

// The process environment, environ.
#include <unistd.h>

namespace ipc {

namespace {

// The name of an entry is what stands before its first "="; names compare by their bytes in
// upper case, as unsigned bytes. Read in place: a child's start-up sorts and searches the whole
// environment, many comparisons each.
std::string_view name_of(const std::string& entry) {
    return std::string_view(entry).substr(0, entry.find('='));
}

unsigned char upper(char c) {
    return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
}

bool name_less(const std::string& a, const std::string& b) {
    const std::string_view ka = name_of(a);
    const std::string_view kb = name_of(b);
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(),
                                        [](char x, char y) { return upper(x) < upper(y); });
}

bool same_name(const std::string& a, const std::string& b) {
    return !name_less(a, b) && !name_less(b, a);
}

} // namespace

environment::environment() : environment(environ) {}

environment::environment(const char* const* block) {
    // All but the last entry are sorted once, a later entry of a name winning, rather than one
    // sort per entry; the last is set as any other change is, so the entries end as set() one by
    // one would leave them.
    std::size_t count = 0;
    while (block != nullptr && block[count] != nullptr) {
        ++count;
    }
    if (count == 0) {
        return;
    }
    entries_.assign(block, block + count - 1);
    std::stable_sort(entries_.begin(), entries_.end(), name_less);
    auto kept = entries_.begin();
    for (auto run = entries_.begin(); run != entries_.end();) {
        auto next = run + 1;
        while (next != entries_.end() && !name_less(*run, *next)) {
            ++next;
        }
        if (kept != next - 1) {
            *kept = std::move(*(next - 1));
        }
        ++kept;
        run = next;
    }
    entries_.erase(kept, entries_.end());
    sorted_ = true;
    set(block[count - 1]);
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
