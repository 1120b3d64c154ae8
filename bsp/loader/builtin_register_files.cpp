#include "bsp/loader/builtin_register_files.h"

#include "bsp/loader/builtin_register_data.h"
#include "bsp/model/text_helpers.h"
#include "foundation/numbers/lzf_stream.h"

#include <map>
#include <stdexcept>

namespace bsp {

const char* const internal_name_prefix = "?internal?_";

namespace {

using core_map = std::map<std::uint32_t, std::pair<std::string, std::string>>;

const core_map& CoreTable() {
    static const core_map table = [] {
        core_map built;
        for (std::size_t i = 0; i < builtin::core_count; ++i) {
            const builtin::core& c = builtin::cores[i];
            built.emplace(c.prid,
                          std::make_pair(std::string(c.processor_name), std::string(c.file_name)));
        }
        return built;
    }();
    return table;
}

} // namespace

std::string builtin::Expand(const document& d) {
    std::string text(d.length, '\0');
    const std::size_t expanded =
        d.length == 0 ? 0 : zel::decompress(d.compressed, d.compressed_length, &text[0], d.length);
    // A short expansion would leave the tail of the text as zero bytes.
    if (expanded != d.length) {
        throw std::runtime_error(
            FormatMessage("Register xml '%s' expands to %d bytes instead of %d", d.file_name,
                          expanded, d.length));
    }
    return text;
}

bool IsInternalName(const std::string& name) {
    return name.find(internal_name_prefix) != std::string::npos;
}

void GetInternalFile(const std::string& name, std::string& text) {
    for (std::size_t i = 0; i < builtin::document_count; ++i) {
        const builtin::document& d = builtin::documents[i];
        if (name != d.file_name) {
            continue;
        }
        text = builtin::Expand(d);
        return;
    }
    throw std::runtime_error(FormatMessage("Cannot find register xml for filename '%s'", name));
}

std::pair<std::string, std::string> LookupInternalCore(std::uint32_t core_id) {
    const core_map& table = CoreTable();
    const auto found = table.find(core_id);
    if (found == table.end()) {
        return std::make_pair(std::string(), std::string());
    }
    return found->second;
}

} // namespace bsp
