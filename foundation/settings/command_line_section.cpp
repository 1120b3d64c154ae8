#include "foundation/settings/command_line_section.h"

#include "foundation/settings/section_impl.h"

#include <boost/make_shared.hpp>

namespace zel {
namespace persistence {

namespace {

class cmdline_section : public section_impl_value_storage {
public:
    explicit cmdline_section(const std::vector<std::string>& arguments) {
        for (const auto& argument : arguments) {
            insert(argument);
        }
    }

    section_impl_ptr subsection(const std::string& name, bool) override {
        throw section_not_found(name);
    }
    void set_value(const std::string& key, const std::string&) override {
        throw value_not_found(key);
    }
    void add_value(const std::string& key, const std::string&) override {
        throw value_not_found(key);
    }
    string_list section_names() const override { return {}; }
    void erase_section(const std::string& name) override { throw section_not_found(name); }

private:
    // Nothing is trimmed or unescaped: a backslash is an ordinary character here.
    void insert(const std::string& argument) {
        const auto equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
        if (!name.empty()) {
            if (name[0] == '-') {
                name.erase(0, 1);
            } else {
                name.swap(value);
            }
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        values_.emplace(std::move(name), std::move(value));
    }
};

} // namespace

isection parse_command_line(const std::vector<std::string>& arguments) {
    return isection(boost::make_shared<cmdline_section>(arguments));
}

} // namespace persistence
} // namespace zel
