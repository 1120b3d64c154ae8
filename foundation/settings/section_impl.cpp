#include "foundation/settings/section_impl.h"

#include <boost/make_shared.hpp>

#include <cstdio>
#include <ios>
#include <sstream>

namespace zel {
namespace persistence {

namespace {

class mock_section : public section_impl_value_storage {
public:
    section_impl_ptr subsection(const std::string& name, bool create) override {
        const auto found = children_.find(name);
        if (found != children_.end()) {
            return found->second;
        }
        if (!create) {
            throw section_not_found(name);
        }
        section_impl_ptr child = boost::make_shared<mock_section>();
        children_.emplace(name, child);
        return child;
    }

    string_list section_names() const override {
        string_list names;
        names.reserve(children_.size());
        for (const auto& child : children_) {
            names.push_back(child.first);
        }
        return names;
    }

    // Front objects that still hold the child go on using it.
    void erase_section(const std::string& name) override { children_.erase(name); }

private:
    std::map<std::string, section_impl_ptr> children_;
};

} // namespace

boost::optional<std::uint32_t> parse_uint32(const std::string& text) {
    std::istringstream in(text);
    in.unsetf(std::ios::basefield);
    unsigned int value = 0;
    if (!(in >> value)) {
        return boost::none;
    }
    in >> std::ws;
    if (!in.eof()) {
        return boost::none;
    }
    return static_cast<std::uint32_t>(value);
}

void section_impl_no_uint32::set_uint32(const std::string& key, std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    set_value(key, text);
}

boost::optional<std::uint32_t> section_impl_no_uint32::get_uint32(const std::string& key) const {
    const auto text = get_value(key);
    if (!text) {
        return boost::none;
    }
    return parse_uint32(*text);
}

void section_impl_no_multiple_keys::add_value(const std::string& key, const std::string& value) {
    set_value(key, value);
}

string_list section_impl_no_multiple_keys::get_values(const std::string& key) const {
    string_list values;
    if (auto value = get_value(key)) {
        values.push_back(*value);
    }
    return values;
}

void section_impl_value_storage::set_value(const std::string& key, const std::string& value) {
    const auto first = values_.lower_bound(key);
    if (first != values_.end() && first->first == key) {
        first->second = value;
        return;
    }
    add_value(key, value);
}

void section_impl_value_storage::add_value(const std::string& key, const std::string& value) {
    // A multimap inserts after the entries with an equal key.
    values_.emplace(key, value);
}

boost::optional<std::string> section_impl_value_storage::get_value(const std::string& key) const {
    const auto first = values_.lower_bound(key);
    if (first != values_.end() && first->first == key) {
        return first->second;
    }
    return boost::none;
}

string_list section_impl_value_storage::get_values(const std::string& key) const {
    string_list values;
    const auto range = values_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        values.push_back(it->second);
    }
    return values;
}

string_list section_impl_value_storage::value_names() const {
    string_list names;
    for (auto it = values_.begin(); it != values_.end(); it = values_.upper_bound(it->first)) {
        names.push_back(it->first);
    }
    return names;
}

void section_impl_value_storage::erase_value(const std::string& key) {
    values_.erase(key);
}

iosection make_section_impl() {
    return iosection(boost::make_shared<mock_section>());
}

iosection parse_settings(const std::string& text, const std::string& separators) {
    iosection top = make_section_impl();
    std::string::size_type pos = 0;
    for (;;) {
        const auto start = text.find_first_not_of(separators, pos);
        if (start == std::string::npos) {
            break;
        }
        auto end = text.find_first_of(separators, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string token = text.substr(start, end - start);
        pos = end;

        const auto equals = token.find('=');
        const std::string name = token.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : token.substr(equals + 1);
        const auto slash = name.find('/');
        if (slash != std::string::npos && slash + 1 < name.size()) {
            iosection section = top / name.substr(0, slash);
            section.add(name.substr(slash + 1), value);
        } else {
            top.add(name.substr(0, slash), value);
        }
    }
    return top;
}

} // namespace persistence
} // namespace zel
