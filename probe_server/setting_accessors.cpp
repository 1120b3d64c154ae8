#include "probe_server/setting_accessors.h"

#include "foundation/base/exceptions.h"

#include <cstring>

namespace xq_settings {

namespace {

const char* const setting_prefix = "Setting ";
const char* const not_valid_suffix = " is not valid";
const char* const write_only_suffix = " is write only";
const char* const read_only_suffix = " is read only";

[[noreturn]] void refuse(const std::string& name, const char* suffix) {
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     setting_prefix + name + suffix);
}

} // namespace

value::value() : value(0, {}) {}

value::value(std::uint32_t type, std::vector<std::uint8_t> bytes)
    : type_(type), bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

value value::from_uint32(std::uint32_t number) {
    std::vector<std::uint8_t> bytes(sizeof number);
    std::memcpy(bytes.data(), &number, sizeof number);
    return value(uint32_type, std::move(bytes));
}

std::uint32_t value::size() const noexcept {
    return static_cast<std::uint32_t>(bytes_->size());
}

const std::uint8_t* value::data() const noexcept {
    return bytes_->data();
}

std::optional<std::uint32_t> value::as_uint32() const {
    std::uint32_t number = 0;
    if (type_ != uint32_type || bytes_->size() != sizeof number) {
        return std::nullopt;
    }
    std::memcpy(&number, bytes_->data(), sizeof number);
    return number;
}

accessor::~accessor() = default;

registrar::~registrar() = default;

std::vector<std::string> accessor_registrar::list() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const auto& named : entries_) {
        names.push_back(named.first);
    }
    return names;
}

value accessor_registrar::get(const std::string& name, std::uint16_t selector) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        refuse(name, not_valid_suffix);
    }
    if (!found->second.get) {
        refuse(name, write_only_suffix);
    }
    // A copy, so that a getter may unregister its own setting.
    const getter call = found->second.get;
    return call(selector);
}

void accessor_registrar::set(const std::string& name, std::uint16_t selector,
                             const value& new_value) {
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
        refuse(name, not_valid_suffix);
    }
    if (!found->second.set) {
        refuse(name, read_only_suffix);
    }
    const setter call = found->second.set;
    call(selector, new_value);
}

void accessor_registrar::register_setting(const std::string& name, getter get, setter set) {
    entry& named = entries_[name];
    named.get = std::move(get);
    named.set = std::move(set);
}

void accessor_registrar::unregister_setting(const std::string& name) {
    entries_.erase(name);
}

} // namespace xq_settings
