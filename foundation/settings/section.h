#pragma once

// Settings as named text values grouped in nested sections. Client code holds small front
// objects (isection to read, osection to write, iosection for both) that share one store; every
// back end (memory, command line, INI file) implements the store, section_impl.

#include <boost/function.hpp>
#include <boost/operators.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel {
namespace persistence {

// Every failure of the settings code is of this type or derived from it.
class error : public std::runtime_error {
public:
    explicit error(const std::string& message) : std::runtime_error(message) {}
};

class section_not_found : public error {
public:
    explicit section_not_found(const std::string& name);
};

class value_not_found : public error {
public:
    explicit value_not_found(const std::string& key);
};

using string_list = std::vector<std::string>;

// The store of one section. Keep the declaration order: the back ends rely on it.
class section_impl {
public:
    // The direct sub-section called name; a missing one is made when create is true and raises
    // section_not_found otherwise.
    virtual boost::shared_ptr<section_impl> subsection(const std::string& name, bool create) = 0;
    // Replaces the key's first value, or adds the key.
    virtual void set_value(const std::string& key, const std::string& value) = 0;
    virtual void set_uint32(const std::string& key, std::uint32_t value) = 0;
    // One more value of the key (stores with one value per key replace instead).
    virtual void add_value(const std::string& key, const std::string& value) = 0;
    virtual boost::optional<std::string> get_value(const std::string& key) const = 0;
    virtual string_list get_values(const std::string& key) const = 0;
    // Nothing when the key is missing or its value is not a number.
    virtual boost::optional<std::uint32_t> get_uint32(const std::string& key) const = 0;
    virtual string_list section_names() const = 0;
    virtual string_list value_names() const = 0;
    virtual void erase_value(const std::string& key) = 0;
    virtual void erase_section(const std::string& name) = 0;
    virtual ~section_impl();
};

using section_impl_ptr = boost::shared_ptr<section_impl>;

// Copies share the store; a copy that descends designates the sub-section, the others don't.
class section_base {
public:
    explicit section_base(section_impl_ptr impl);
    // Copy only: a move could leave the one virtual base of an iosection empty halfway through.
    section_base(const section_base&) = default;
    section_base& operator=(const section_base&) = default;

    const section_impl_ptr& impl() const noexcept { return impl_; }

protected:
    // Moves to the section named by a path of names separated by "/" ("\/" is a "/" inside a
    // name), creating missing sections when create is true.
    void descend(const std::string& path, bool create);

    section_impl_ptr impl_;
};

class isection : public virtual section_base, public boost::dividable<isection, std::string> {
public:
    explicit isection(section_impl_ptr impl);

    // Descends without creating: a missing section raises section_not_found.
    isection& operator/=(const std::string& path);

    string_list section_names() const;
    string_list value_names() const;

    boost::optional<std::string> find(const std::string& key) const;
    // Raises value_not_found when the key is missing.
    std::string get(const std::string& key) const;
    std::string get(const std::string& key, const std::string& default_value) const;
    string_list get_all(const std::string& key) const;

    boost::optional<std::uint32_t> find_uint32(const std::string& key) const;
    // Raises value_not_found when the key is missing or its value is not a number.
    std::uint32_t get_uint32(const std::string& key) const;
    std::uint32_t get_uint32(const std::string& key, std::uint32_t default_value) const;

    // The values of the keys that key_format (a boost.format text with one index) makes from
    // first, first + 1, ... up to the first missing one.
    string_list get_list(const std::string& key_format, unsigned first) const;

    // Maps a key to get(key, ""); it refers to this object, which must outlive it.
    boost::function<std::string(const std::string&)> value_lookup() const;
};

class osection : public virtual section_base, public boost::dividable<osection, std::string> {
public:
    explicit osection(section_impl_ptr impl);

    // Descends, creating missing sections.
    osection& operator/=(const std::string& path);

    void set(const std::string& key, const std::string& value);
    void add(const std::string& key, const std::string& value);
    void set_uint32(const std::string& key, std::uint32_t value);
    void erase(const std::string& key);
    void clear_values();
    void clear_sections();
    // Empties the direct sub-section called name, then removes it.
    void erase_section(const std::string& name);
};

class iosection : public isection,
                  public osection,
                  public boost::dividable<iosection, std::string> {
public:
    explicit iosection(section_impl_ptr impl);

    // Descends, creating missing sections.
    iosection& operator/=(const std::string& path);

    // Writes the values under the keys that key_format makes from first on, and erases the
    // keys that follow, up to the first missing one.
    void set_list(const std::string& key_format, const string_list& values, unsigned first);
};

// Copies every value and sub-section of source into destination; a key with several values
// ends with its last one.
void copy_section(osection destination, isection source);

} // namespace persistence
} // namespace zel
