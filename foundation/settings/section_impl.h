#pragma once

// Building blocks of settings stores, and the in-memory store. Each partial class derives from
// section_impl as a virtual base, so a store can combine two of them and still be one store.

#include "foundation/settings/section.h"

#include <map>
#include <string>

namespace zel {
namespace persistence {

// Numbers kept as text: written as "0x" and lower-case hexadecimal digits, read in the base
// that their text shows (0x hexadecimal, a leading 0 octal, else decimal).
class section_impl_no_uint32 : public virtual section_impl {
public:
    void set_uint32(const std::string& key, std::uint32_t value) override;
    boost::optional<std::uint32_t> get_uint32(const std::string& key) const override;
};

// For stores that keep one value per key: adding replaces.
class section_impl_no_multiple_keys : public virtual section_impl {
public:
    void add_value(const std::string& key, const std::string& value) override;
    string_list get_values(const std::string& key) const override;
};

// Values held in memory; keys compare byte for byte and keep their values in insertion order.
// Sub-sections are left to subclasses.
class section_impl_value_storage : public section_impl_no_uint32 {
public:
    void set_value(const std::string& key, const std::string& value) override;
    void add_value(const std::string& key, const std::string& value) override;
    boost::optional<std::string> get_value(const std::string& key) const override;
    string_list get_values(const std::string& key) const override;
    string_list value_names() const override;
    void erase_value(const std::string& key) override;

protected:
    std::multimap<std::string, std::string> values_;
};

// Reads a number the way formatted stream input reads an unsigned number with no base set;
// nothing when the text is not entirely such a number (blanks around it are allowed).
boost::optional<std::uint32_t> parse_uint32(const std::string& text);

// A front object over a new, empty in-memory store.
iosection make_section_impl();

// An in-memory store filled from a text such as "x=1;core/y=2": tokens separated by any of the
// separator characters, each "name=value" or "section/name=value" (a missing "=" gives an
// empty value).
iosection parse_settings(const std::string& text, const std::string& separators);

} // namespace persistence
} // namespace zel
