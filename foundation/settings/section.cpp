#include "foundation/settings/section.h"

#include <boost/format.hpp>

#include <utility>

namespace zel {
namespace persistence {

namespace {

const char* const empty_name_message = "Section names must not be empty";

std::string key_of(const std::string& key_format, unsigned index) {
    return (boost::format(key_format) % index).str();
}

// The next name of a path starting at pos, with "\/" turned into "/"; pos moves past the
// separator, or to the end.
std::string next_name(const std::string& path, std::string::size_type& pos) {
    std::string::size_type end = pos;
    for (;;) {
        end = path.find('/', end);
        if (end == std::string::npos || end == pos || path[end - 1] != '\\') {
            break;
        }
        ++end;
    }
    std::string raw;
    if (end == std::string::npos) {
        raw = path.substr(pos);
        pos = path.size();
    } else {
        raw = path.substr(pos, end - pos);
        pos = end + 1;
    }
    if (raw.empty()) {
        throw error(empty_name_message);
    }
    std::string name;
    name.reserve(raw.size());
    for (std::string::size_type i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '/') {
            continue;
        }
        name += raw[i];
    }
    return name;
}

} // namespace

section_not_found::section_not_found(const std::string& name)
    : error("Section '" + name + "' not found") {}

value_not_found::value_not_found(const std::string& key) : error("Value '" + key + "' not found") {}

section_impl::~section_impl() = default;

section_base::section_base(section_impl_ptr impl) : impl_(std::move(impl)) {}

void section_base::descend(const std::string& path, bool create) {
    // An empty path has no name at all, which is the same fault as an empty name.
    if (path.empty()) {
        throw error(empty_name_message);
    }
    section_impl_ptr current = impl_;
    std::string::size_type pos = 0;
    while (pos < path.size()) {
        current = current->subsection(next_name(path, pos), create);
    }
    impl_ = std::move(current);
}

isection::isection(section_impl_ptr impl) : section_base(std::move(impl)) {}

isection& isection::operator/=(const std::string& path) {
    descend(path, false);
    return *this;
}

string_list isection::section_names() const {
    return impl_->section_names();
}

string_list isection::value_names() const {
    return impl_->value_names();
}

boost::optional<std::string> isection::find(const std::string& key) const {
    return impl_->get_value(key);
}

std::string isection::get(const std::string& key) const {
    auto value = impl_->get_value(key);
    if (!value) {
        throw value_not_found(key);
    }
    return *value;
}

std::string isection::get(const std::string& key, const std::string& default_value) const {
    auto value = impl_->get_value(key);
    return value ? *value : default_value;
}

string_list isection::get_all(const std::string& key) const {
    return impl_->get_values(key);
}

boost::optional<std::uint32_t> isection::find_uint32(const std::string& key) const {
    return impl_->get_uint32(key);
}

std::uint32_t isection::get_uint32(const std::string& key) const {
    auto value = impl_->get_uint32(key);
    if (!value) {
        throw value_not_found(key);
    }
    return *value;
}

std::uint32_t isection::get_uint32(const std::string& key, std::uint32_t default_value) const {
    auto value = impl_->get_uint32(key);
    return value ? *value : default_value;
}

string_list isection::get_list(const std::string& key_format, unsigned first) const {
    string_list result;
    for (unsigned i = first;; ++i) {
        const std::string key = key_of(key_format, i);
        try {
            result.push_back(get(key));
        } catch (const error&) {
            break;
        }
    }
    return result;
}

boost::function<std::string(const std::string&)> isection::value_lookup() const {
    const isection* self = this;
    return [self](const std::string& key) { return self->get(key, std::string()); };
}

osection::osection(section_impl_ptr impl) : section_base(std::move(impl)) {}

osection& osection::operator/=(const std::string& path) {
    descend(path, true);
    return *this;
}

void osection::set(const std::string& key, const std::string& value) {
    impl_->set_value(key, value);
}

void osection::add(const std::string& key, const std::string& value) {
    impl_->add_value(key, value);
}

void osection::set_uint32(const std::string& key, std::uint32_t value) {
    impl_->set_uint32(key, value);
}

void osection::erase(const std::string& key) {
    impl_->erase_value(key);
}

void osection::clear_values() {
    for (const auto& key : impl_->value_names()) {
        erase(key);
    }
}

// Names listed by a store are taken as they are: a "/" or a backslash inside one of them is
// part of the name, not a path separator or an escape.
void osection::clear_sections() {
    for (const auto& name : impl_->section_names()) {
        osection child(impl_->subsection(name, true));
        child.clear_values();
        child.clear_sections();
        impl_->erase_section(name);
    }
}

void osection::erase_section(const std::string& name) {
    osection child(*this);
    child /= name;
    child.clear_values();
    child.clear_sections();
    impl_->erase_section(name);
}

iosection::iosection(section_impl_ptr impl)
    : section_base(impl), isection(impl), osection(std::move(impl)) {}

iosection& iosection::operator/=(const std::string& path) {
    descend(path, true);
    return *this;
}

void iosection::set_list(const std::string& key_format, const string_list& values, unsigned first) {
    unsigned index = first;
    for (const auto& value : values) {
        set(key_of(key_format, index), value);
        ++index;
    }
    for (;; ++index) {
        const std::string key = key_of(key_format, index);
        if (!find(key)) {
            break;
        }
        erase(key);
    }
}

void copy_section(osection destination, isection source) {
    for (const auto& key : source.value_names()) {
        for (const auto& value : source.get_all(key)) {
            destination.set(key, value);
        }
    }
    // Listed names are names, not paths (see clear_sections).
    for (const auto& name : source.section_names()) {
        copy_section(osection(destination.impl()->subsection(name, true)),
                     isection(source.impl()->subsection(name, false)));
    }
}

} // namespace persistence
} // namespace zel
