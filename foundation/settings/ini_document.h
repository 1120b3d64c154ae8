#pragma once

// The INI dialect of every settings file, in both directions, and the in-memory documents that
// hold a parsed file. Section names and keys compare without regard to ASCII letter case; the
// spelling that entered a map first is the one kept and written.

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zel {

// Orders texts by their bytes taken in lower case (ASCII letters only).
struct case_insensitive_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Opens a file named by an import line; an empty pointer skips it.
using import_opener = boost::function<boost::shared_ptr<std::istream>(const std::string& path)>;
// Turns the argument of an import line into the paths to read, in order.
using import_resolver = boost::function<std::vector<std::string>(const std::string& argument)>;

// Files may import each other this many levels deep; deeper nesting is taken for a cycle.
constexpr unsigned max_import_depth = 32;

// The comment characters of the settings files; the writer checks its output against them.
extern const char* const settings_comment_characters;

// One parsed settings file and the files it imports.
class ProgramSettings {
public:
    using key_map = std::map<std::string, std::string, case_insensitive_less>;
    using section_map = std::map<std::string, key_map, case_insensitive_less>;

    ProgramSettings();
    ProgramSettings(std::istream& in, const std::string& comment_characters,
                    const import_opener& opener, const import_resolver& resolver);

    // Adds the stream's settings; a key already present in its section keeps its value.
    // Raises zel::persistence::error when imports nest in a cycle, and boost::bad_function_call
    // for an import line when the opener or the resolver is empty.
    void read(std::istream& in, const std::string& comment_characters, const import_opener& opener,
              const import_resolver& resolver);

    // Raises zel::persistence::error, before writing anything, when a section name, key or
    // value would not read back unchanged.
    std::ostream& write(std::ostream& out) const;

    std::string get(const std::string& section, const std::string& key,
                    const std::string& default_value) const;
    // The value read as an int in the base its text shows; the default when that fails.
    int get_int(const std::string& section, const std::string& key, int default_value) const;
    void set(const std::string& section, const std::string& key, const std::string& value);
    void set_int(const std::string& section, const std::string& key, int value);
    // A section left without keys leaves the document.
    void erase(const std::string& section, const std::string& key);

    // Without the top-level section, whose name is empty.
    std::vector<std::string> section_names() const;
    key_map values(const std::string& section) const;

private:
    section_map sections_;
};

// A settings file with every value of a repeated key and the line that ended it.
class LineNumberedSettings {
public:
    using entry = std::pair<int, std::string>;
    using key_multimap = std::multimap<std::string, entry, case_insensitive_less>;
    using section_map = std::map<std::string, key_multimap, case_insensitive_less>;

    // Reads with the default opener and resolver; every stream counts its own lines from 1.
    LineNumberedSettings(std::istream& in, const std::string& comment_characters);

    key_multimap values(const std::string& section) const;

private:
    section_map sections_;
};

// Opens the path for reading (close-on-exec); an empty pointer when it does not open.
boost::shared_ptr<std::istream> default_import_opener(const std::string& path);

// The argument itself, or, when it holds a "*", the paths of the entries of its directory whose
// names match its final component without regard to case.
std::vector<std::string> default_import_resolver(const std::string& argument);

// The value as the writer puts it after "key=".
std::string encode_settings_value(const std::string& value);
// The value as the reader takes it from the text after "key=" (already joined and trimmed).
std::string decode_settings_value(const std::string& text);

} // namespace zel
