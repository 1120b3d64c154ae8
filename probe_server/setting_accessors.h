#pragma once

// Settings of simulator targets, published by name. The simulator side registers a pair of
// functions for each setting it has, one that reads it and one that writes it; the host's
// setting commands list the names and read and write the settings through them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xq_settings {

// One setting value as the probe protocol carries it: a type code and the data bytes. Copies
// share the bytes.
class value {
public:
    // The type code of a 32-bit unsigned number.
    static constexpr std::uint32_t uint32_type = 4;

    value();
    value(std::uint32_t type, std::vector<std::uint8_t> bytes);
    // Type 4 with the four bytes of the number in host order.
    static value from_uint32(std::uint32_t number);

    std::uint32_t type() const noexcept { return type_; }
    // The number of data bytes.
    std::uint32_t size() const noexcept;
    const std::uint8_t* data() const noexcept;

    // The number, only when the type is 4 and there are exactly four bytes.
    std::optional<std::uint32_t> as_uint32() const;

private:
    std::uint32_t type_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// The selector is passed through from the host command. Either function may be empty.
using getter = std::function<value(std::uint16_t selector)>;
using setter = std::function<void(std::uint16_t selector, const value& new_value)>;

// What the host's setting commands use.
class accessor {
public:
    virtual std::vector<std::string> list() const = 0;
    // A missing setting, or one without a getter, raises a target-command error with the
    // bad-parameter code.
    virtual value get(const std::string& name, std::uint16_t selector) const = 0;
    // A missing setting, or one without a setter, raises the same error.
    virtual void set(const std::string& name, std::uint16_t selector, const value& new_value) = 0;
    virtual ~accessor();
};

// What the simulator side uses to publish its settings.
class registrar {
public:
    // Creates the setting or replaces both of its functions.
    virtual void register_setting(const std::string& name, getter get, setter set) = 0;
    // A name that is not registered is no error.
    virtual void unregister_setting(const std::string& name) = 0;
    virtual ~registrar();
};

class accessor_registrar final : public accessor, public registrar {
public:
    // In ascending byte order.
    std::vector<std::string> list() const override;
    value get(const std::string& name, std::uint16_t selector) const override;
    void set(const std::string& name, std::uint16_t selector, const value& new_value) override;

    void register_setting(const std::string& name, getter get, setter set) override;
    void unregister_setting(const std::string& name) override;

private:
    struct entry {
        getter get;
        setter set;
    };
    std::map<std::string, entry> entries_;
};

} // namespace xq_settings
