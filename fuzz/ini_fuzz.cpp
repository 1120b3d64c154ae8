// Settings files: the bytes, cut at zero bytes, are a document and the files it may import
// ("#import 1" reads the second part, "#import *" every part). The document is loaded as a
// section tree and as a ProgramSettings, every value is read, and whatever the writer accepts
// must load back to the same tree.

#include "fuzz/fuzz_input.h"

#include "foundation/settings/ini_document.h"
#include "foundation/settings/ini_section.h"
#include "foundation/settings/section.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using zel::persistence::isection;

// Importing the same file twice at every level costs twice the work per level; the fuzzer
// would soon build inputs that take hours. Opens beyond this many find no file.
constexpr unsigned max_opens = 200;

class memory_files {
public:
    explicit memory_files(std::vector<std::string> parts) : parts_(std::move(parts)) {}

    zel::import_opener opener() {
        return [this](const std::string& path) -> boost::shared_ptr<std::istream> {
            const std::size_t index = index_of(path);
            if (index >= parts_.size() || ++opens_ > max_opens) {
                return boost::shared_ptr<std::istream>();
            }
            return boost::make_shared<std::istringstream>(parts_[index]);
        };
    }

    zel::import_resolver resolver() const {
        const std::size_t count = parts_.size();
        return [count](const std::string& argument) {
            if (argument.find('*') == std::string::npos) {
                return std::vector<std::string>{argument};
            }
            std::vector<std::string> all;
            for (std::size_t i = 1; i < count; ++i) {
                all.push_back(std::to_string(i));
            }
            return all;
        };
    }

    const std::string& document() const { return parts_[0]; }

private:
    static std::size_t index_of(const std::string& path) {
        if (path.empty() || path.size() > 3 || path.find_first_not_of("0123456789") != path.npos) {
            return ~std::size_t{0};
        }
        return std::stoul(path);
    }

    std::vector<std::string> parts_;
    unsigned opens_ = 0;
};

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

struct tree_values {
    // "path<TAB>key<TAB>value" for every value, in the order of the tree.
    std::string lines;
    // Path and key of every value, in lower case: names compare without regard to case.
    std::set<std::pair<std::string, std::string>> keys;
};

// Reads every value of the tree through every getter.
void dump(const isection& section, const std::string& path, tree_values& out) {
    for (const auto& key : section.value_names()) {
        const std::string value = section.get(key);
        const auto all = section.get_all(key);
        if (all.size() != 1 || all[0] != value || section.find(key) != value) {
            fuzz::fail("the getters disagree on key '" + key + "' of '" + path + "'");
        }
        section.find_uint32(key);
        out.lines += path + '\t' + key + '\t' + value + '\n';
        out.keys.emplace(lower(path), lower(key));
    }
    const auto names = section.section_names();
    for (auto name = names.begin(); name != names.end(); ++name) {
        for (auto earlier = names.begin(); earlier != name; ++earlier) {
            if (lower(*earlier) == lower(*name)) {
                fuzz::fail("section '" + *name + "' is listed twice below '" + path + "'");
            }
        }
    }
    for (const auto& name : names) {
        // A listed name is always there to descend into.
        dump(isection(section.impl()->subsection(name, false)), path + "/" + name, out);
    }
}

// A header whose names between the slashes are all non-empty has a place in the tree.
bool has_tree_path(const std::string& section) {
    return !section.empty() && section.front() != '/' && section.back() != '/' &&
           section.find("//") == std::string::npos;
}

void every_value_reachable(const zel::ProgramSettings& settings, const tree_values& tree) {
    std::vector<std::string> sections = settings.section_names();
    sections.emplace_back();
    for (const auto& section : sections) {
        if (!section.empty() && !has_tree_path(section)) {
            continue;
        }
        const std::string path = section.empty() ? section : "/" + section;
        for (const auto& entry : settings.values(section)) {
            if (tree.keys.count({lower(path), lower(entry.first)}) == 0) {
                fuzz::fail("key '" + entry.first + "' of section [" + section +
                           "] cannot be reached through the section tree");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    memory_files files(fuzz::split_at_zero(data, size));

    tree_values tree;
    bool loaded = false;
    try {
        std::istringstream in(files.document());
        const isection root = zel::persistence::load_ini(in, files.opener(), files.resolver());
        dump(root, "", tree);
        loaded = true;

        std::ostringstream saved;
        try {
            zel::persistence::save_ini(saved, root);
        } catch (const zel::persistence::error&) {
            // Refused: some name or value would not read back.
            saved.str("");
        }
        if (!saved.str().empty()) {
            std::istringstream again(saved.str());
            memory_files none({""});
            tree_values reloaded;
            dump(zel::persistence::load_ini(again, none.opener(), none.resolver()), "", reloaded);
            if (reloaded.lines != tree.lines) {
                fuzz::fail("saved settings load back differently\nsaved:\n" + saved.str() +
                           "\nbefore:\n" + tree.lines + "\nafter:\n" + reloaded.lines);
            }
        }
    } catch (const zel::persistence::error&) {
        // Imports that nest in a cycle or too deep.
    }

    // The same files read as one document.
    memory_files again(fuzz::split_at_zero(data, size));
    try {
        std::istringstream in(again.document());
        const zel::ProgramSettings settings(in, zel::settings_comment_characters, again.opener(),
                                            again.resolver());
        if (loaded) {
            every_value_reachable(settings, tree);
        }
        std::vector<std::string> sections = settings.section_names();
        sections.emplace_back();
        for (const auto& section : sections) {
            for (const auto& entry : settings.values(section)) {
                settings.get_int(section, entry.first, 0);
            }
        }
        std::ostringstream out;
        settings.write(out);
    } catch (const zel::persistence::error&) {
    }
    return 0;
}
