#pragma once

// Settings of XQ-sim that come from the command line or the configuration file. Each one is an
// option: a named value kept as text, checked when it is set and converted to its type on every
// read. A settings object owns its options as members and one registry through which they are
// found by name; applying a settings section to the registry sets every option that the section
// names, so that a bad value fails at once with the option's name and the rejected text.

#include "foundation/base/strict_type.h"
#include "foundation/net/ip_address.h"
#include "foundation/settings/section.h"
#include "foundation/settings/time_spec.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace config {

// Every failure of the configuration code that start-up reports with its own text.
class error : public std::runtime_error {
public:
    explicit error(const std::string& message) : std::runtime_error(message) {}
};

// A value that its option cannot take.
class bad_value : public error {
public:
    // The failure of a converter, before the option has put its name to it.
    explicit bad_value(const std::string& reason);
    // "<name> configuration error : <reason>\n With value '<value>'".
    bad_value(const std::string& name, const std::string& reason, const std::string& value);
};

// Bytes after which writes become synchronous; never_write_size turns them off.
struct write_size_tag {};
using write_size = zel::strict_type<std::uint32_t, write_size_tag>;
constexpr std::uint32_t never_write_size = 0xFFFFFFFFu;
constexpr std::uint32_t always_write_size = 0;

using string_list = std::vector<std::string>;

// A converter turns an option's text into its value (convert) and rejects a text that it cannot
// turn (check), raising config::error or one of its subclasses.
template <typename T>
struct default_converter;

// Boolean words in any letter case, the empty text (true), or a signed 32-bit decimal integer
// (true when not zero).
template <>
struct default_converter<bool> {
    static bool convert(const std::string& text);
    static void check(const std::string& text) { convert(text); }
};

// Decimal digits after an optional sign; "-" negates modulo 2^32.
template <>
struct default_converter<unsigned int> {
    static unsigned int convert(const std::string& text);
    static void check(const std::string& text) { convert(text); }
};

// Decimal digits after an optional "+" ("-" only for zero), at most 65535.
template <>
struct default_converter<zel::sockets::port_number> {
    static zel::sockets::port_number convert(const std::string& text);
    static void check(const std::string& text) { convert(text); }
};

template <>
struct default_converter<std::string> {
    static std::string convert(const std::string& text) { return text; }
    static void check(const std::string&) {}
};

// "infinite" or a number with a time unit.
template <>
struct default_converter<zel::time> {
    static zel::time convert(const std::string& text);
    static void check(const std::string& text) { convert(text); }
};

// "never" or "always" in any letter case, or a number with a size unit.
template <>
struct default_converter<write_size> {
    static write_size convert(const std::string& text);
    static void check(const std::string& text) { convert(text); }
};

// Remote-host patterns: the empty text stands for "all". The check builds a trial matcher, whose
// own failure passes through unchanged.
struct allow_converter {
    static std::string convert(const std::string& text);
    static void check(const std::string& text);
};

// Directories separated by ":"; empty entries are dropped, nothing is trimmed.
struct search_path_converter {
    static string_list convert(const std::string& text);
    static void check(const std::string&) {}
};

class option_registry;

class any_option {
public:
    any_option(std::string name, std::string alias);
    any_option(const any_option&) = delete;
    any_option& operator=(const any_option&) = delete;

    // Checks the text, then makes it the current value.
    virtual void set(const std::string& text) = 0;
    // Raises bad_value when the option cannot take the text.
    virtual void check(const std::string& text) const = 0;
    virtual std::string text() const = 0;
    virtual ~any_option();

    const std::string& name() const noexcept { return name_; }
    // An older spelling accepted for the same option; empty when there is none.
    const std::string& alias() const noexcept { return alias_; }

protected:
    // Runs a converter's check, putting the option's name and the text to a conversion failure.
    void checked(void (*check)(const std::string&), const std::string& text) const;

private:
    std::string name_;
    std::string alias_;
};

template <typename T, typename Converter = default_converter<T>>
class option final : public any_option {
public:
    using value_type = T;

    // The default is checked here, so a default that cannot be read fails at construction.
    option(option_registry& registry, const std::string& name, const std::string& default_text,
           const std::string& alias = std::string());
    // The other option's name, alias and current text, in another registry.
    option(option_registry& registry, const option& other);

    void set(const std::string& text) override {
        check(text);
        text_ = text;
    }
    void check(const std::string& text) const override { checked(&Converter::check, text); }
    std::string text() const override { return text_; }

    // Cannot fail: the text was checked when it was set.
    T value() const { return Converter::convert(text_); }

private:
    std::string text_;
};

// An option that hands every text given to it to a function and keeps nothing.
class callback_option : public any_option {
public:
    using callback = std::function<void(const std::string& text)>;

    callback_option(option_registry& registry, const std::string& name, callback on_set);

    void set(const std::string& text) override;
    void check(const std::string& text) const override;
    // Always empty.
    std::string text() const override;

private:
    callback on_set_;
};

// An option that no longer does anything: setting it writes a notice with the message to
// standard error, once per value, and loading goes on.
class removed_option : public callback_option {
public:
    removed_option(option_registry& registry, const std::string& name, const std::string& message);
};

// Finds options by name. It refers to the options; their owner must keep them as long as it
// keeps the registry.
class option_registry {
public:
    option_registry() = default;
    option_registry(const option_registry&) = delete;
    option_registry& operator=(const option_registry&) = delete;

    // Raises std::runtime_error when the name holds an underscore (aliases may). A name or
    // alias that is already present keeps its first option.
    void add(any_option& option);

    // Sets each option that a key of the section names, once per value in order: first the
    // values under aliases, then those under primary names, so a primary name wins. Keys compare
    // exactly; unknown keys and sub-sections are left alone.
    void apply(const zel::persistence::isection& section) const;

    // The option with that primary name, or null.
    any_option* find(const std::string& name) const;

private:
    std::map<std::string, any_option*> names_;
    std::map<std::string, any_option*> aliases_;
};

template <typename T, typename Converter>
option<T, Converter>::option(option_registry& registry, const std::string& name,
                             const std::string& default_text, const std::string& alias)
    : any_option(name, alias), text_(default_text) {
    check(text_);
    registry.add(*this);
}

template <typename T, typename Converter>
option<T, Converter>::option(option_registry& registry, const option& other)
    : any_option(other.name(), other.alias()), text_(other.text_) {
    check(text_);
    registry.add(*this);
}

// The option kinds in use.
using bool_option = option<bool>;
using unsigned_option = option<unsigned int>;
using port_option = option<zel::sockets::port_number>;
using string_option = option<std::string>;
using allow_option = option<std::string, allow_converter>;
using search_path_option = option<string_list, search_path_converter>;
using time_option = option<zel::time>;
using write_size_option = option<write_size>;

// A byte count for people: whole GB, MB or KB (rounded down), or bytes below 1024.
std::string format_size(std::uint32_t bytes);

} // namespace config
