#include "symbols/dwarf/tests/support/symbol_walk_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "objfile/obj_file_errors.h"

namespace dwarf_testing {

using symbols::CArrayType;
using symbols::CBaseType;
using symbols::CCallSite;
using symbols::CCallSiteParm;
using symbols::CCompileUnit;
using symbols::CConstant;
using symbols::CDWARFBaseTypes;
using symbols::CDWARFSymbolProcessor;
using symbols::CEnumerationType;
using symbols::CEnumerator;
using symbols::CEquivalenceServices;
using symbols::CFormalParm;
using symbols::CFunction;
using symbols::CFunctionType;
using symbols::CIgnorable;
using symbols::CInheritance;
using symbols::CInlinedFunction;
using symbols::CLabel;
using symbols::CLexicalBlock;
using symbols::CMember;
using symbols::CModifierType;
using symbols::CNamespace;
using symbols::COverlayBranch;
using symbols::CPointerReference;
using symbols::CPointerToMember;
using symbols::CStructureUnionClass;
using symbols::CSubrange;
using symbols::CSymbolContext;
using symbols::CSymbolInfo;
using symbols::CSymbolProcessor;
using symbols::CSymbolType;
using symbols::CTypedef;
using symbols::CTypeUnit;
using symbols::CUnspecifiedParms;
using symbols::CUnspecifiedType;
using symbols::CVariable;
using symbols::kNoEntry;

void RecordingRawReporter::Abort(int id, const std::string& text, bool) {
    warnings.emplace_back(id, text);
    throw ObjFile::processing_aborted(nullptr, text);
}

std::string RecordingRawReporter::FormatAddress(std::uint64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(address));
    return text;
}

TestSymbolContext::TestSymbolContext()
    : temp(std::make_unique<CDWARFBaseTypes::temp_s>()),
      processor(std::make_unique<CDWARFSymbolProcessor>(this, &raw, 5)) {
    line_state.scopes = &scopes;
}

TestSymbolContext::~TestSymbolContext() = default;

std::pair<std::uint64_t, std::uint64_t> TestSymbolContext::OverlayHandles(const char* name,
                                                                          std::int32_t overlay_id,
                                                                          std::uint64_t,
                                                                          std::uint64_t) {
    if (overlay_id < 0)
        return {0x80000000u, 0x80000000u};
    for (const auto& [key, found] : overlays)
        if (key.second == overlay_id && key.first == (name == nullptr ? "" : name))
            return found;
    return {~std::uint64_t(0), ~std::uint64_t(0)};
}

const char* TestSymbolContext::InternLinkageName(const CDWARFEntry& entry, const char* name) {
    const char* kept = pool.Intern(name);
    linkage_names.emplace(entry.index, kept);
    return linkage_names[entry.index];
}

const char* TestSymbolContext::InternEntryName(const CDWARFEntry& entry, const char* name) {
    const char* kept = pool.Intern(name);
    entry_names.emplace(entry.index, kept);
    return entry_names[entry.index];
}

CEquivalenceServices::Comparison
ChildEquivalenceReader::StructuresEquivalent(const CDWARFEntry*, unsigned, const CDWARFEntry& s1,
                                             const CDWARFEntry& s2) {
    return {Members(s1) == Members(s2), true};
}

std::vector<std::pair<std::string, std::uint64_t>>
ChildEquivalenceReader::Members(const CDWARFEntry& s) {
    std::vector<std::pair<std::string, std::uint64_t>> members;
    context.entries.ForEachChild(s, [&](const CDWARFEntry& c) {
        members.emplace_back(c.name, c.value);
        return true;
    });
    return members;
}

const std::vector<std::string>& KindNames() {
    static const std::vector<std::string> kinds = {
        "array",     "struct",   "union",       "class",    "unit",       "enum",      "parm",
        "func",      "var",      "label",       "block",    "member",     "pointer",   "reference",
        "functype",  "typedef",  "ellipsis",    "inherit",  "inlined",    "namespace", "subrange",
        "ptrmember", "base",     "unspecified", "constant", "enumerator", "overlay",   "call_site",
        "call_parm", "ignore",   "const",       "volatile", "saturate",   "circular",  "restrict",
        "atomic",    "type_unit"};
    return kinds;
}

std::string UnescapeName(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex = text.substr(i + 1, 2);
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

namespace {

std::uint64_t WalkNumber(const std::string& text) {
    if (text == "-1")
        return ~std::uint64_t(0);
    return std::strtoull(text.c_str(), nullptr, 0);
}

std::uint64_t WalkKey(const WalkStep& step, const char* key, std::uint64_t absent = 0) {
    const auto found = step.keys.find(key);
    return found == step.keys.end() ? absent : WalkNumber(found->second);
}

// The name keys point into the step, which outlives the walk.
const char* WalkName(const WalkStep& step, const char* key) {
    const auto found = step.keys.find(key);
    return found == step.keys.end() ? nullptr : found->second.c_str();
}

// Whether the record class has a name field.
template <class Info, class = void>
struct HasNameField : std::false_type {};
template <class Info>
struct HasNameField<Info, std::void_t<decltype(std::declval<Info&>().name)>> : std::true_type {};

// The address class of "value2": -1 (none) when absent.
std::int32_t WalkSpace(const WalkStep& step) {
    return static_cast<std::int32_t>(WalkKey(step, "value2", ~std::uint64_t(0)));
}

// "ranges": start-end pairs, comma separated.
symbols::AddressRangeSet WalkRanges(const WalkStep& step) {
    symbols::AddressRangeSet set;
    const auto ranges = step.keys.find("ranges");
    if (ranges == step.keys.end())
        return set;
    std::stringstream list(ranges->second);
    std::string pair;
    while (std::getline(list, pair, ',')) {
        const std::size_t dash = pair.find('-');
        if (dash != std::string::npos)
            set.emplace(WalkNumber(pair.substr(0, dash)), WalkNumber(pair.substr(dash + 1)));
    }
    return set;
}

template <class Info>
std::unique_ptr<Info> WalkInfo(const WalkStep& step) {
    auto info = std::make_unique<Info>();
    info->Reset(step.offset);
    info->SetDepth(static_cast<std::int32_t>(step.depth));
    if (step.keys.count("file") != 0) {
        info->SetDeclFile(static_cast<std::int32_t>(WalkKey(step, "file")));
        info->SetDeclLine(static_cast<std::uint32_t>(WalkKey(step, "line")));
    }
    if constexpr (HasNameField<Info>::value)
        info->name = WalkName(step, "name");
    return info;
}

std::uint32_t Word(const WalkStep& step, const char* key, std::uint32_t absent = 0) {
    return static_cast<std::uint32_t>(WalkKey(step, key, absent));
}

} // namespace

std::vector<DWARFFixture> ReadFixtureManifest(const std::string& path) {
    std::vector<DWARFFixture> fixtures;
    std::ifstream manifest(path);
    DWARFFixture f;
    while (manifest >> f.name >> f.elf >> f.walk)
        fixtures.push_back(f);
    return fixtures;
}

std::string ReadWalkFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ReplayUnitsAsUnits(std::vector<WalkStep>& steps) {
    std::string producer = "4";
    for (WalkStep& s : steps) {
        if (s.op == 'P')
            producer = std::to_string(s.index);
        const auto tag = s.keys.find("tag");
        if (s.op == 'D' && tag != s.keys.end() && tag->second == "DW_TAG_compile_unit") {
            s.kind = "unit";
            s.keys["producer"] = producer;
        }
    }
}

namespace {

std::unique_ptr<CSymbolType> WalkRecordOf(const WalkStep& step) {
    const std::string& k = step.kind;
    if (k == "array")
        return WalkInfo<CArrayType>(step);
    if (k == "struct" || k == "union" || k == "class") {
        auto i = WalkInfo<CStructureUnionClass>(step);
        i->byte_size = static_cast<std::int32_t>(Word(step, "size"));
        i->structure_or_class = k != "union";
        i->origin = Word(step, "spec");
        i->declaration = Word(step, "decl") != 0;
        return i;
    }
    if (k == "unit") {
        auto i = WalkInfo<CCompileUnit>(step);
        i->low_pc = WalkKey(step, "value", ~std::uint64_t(0));
        i->high_pc = WalkKey(step, "end", ~std::uint64_t(0));
        i->stmt_list = static_cast<std::int32_t>(Word(step, "stmt", 0xFFFFFFFFu));
        i->producer_kind = int(WalkKey(step, "producer", 4));
        i->comp_dir = WalkName(step, "dir");
        i->language = int(Word(step, "lang"));
        i->macro_offset = static_cast<std::int32_t>(Word(step, "macro", 0xFFFFFFFFu));
        i->macro_kind = Word(step, "mkind", 0xFFFFFFFFu);
        i->address_ranges = WalkRanges(step);
        return i;
    }
    if (k == "enum") {
        auto i = WalkInfo<CEnumerationType>(step);
        i->byte_size = static_cast<std::int32_t>(Word(step, "size"));
        i->enumeration_flag = Word(step, "flag") != 0;
        i->origin = Word(step, "spec");
        return i;
    }
    if (k == "parm") {
        auto i = WalkInfo<CFormalParm>(step);
        i->origin = Word(step, "origin");
        i->type = Word(step, "type");
        i->value_kind = int(Word(step, "vk"));
        i->value = WalkKey(step, "value", 0);
        return i;
    }
    if (k == "func") {
        auto i = WalkInfo<CFunction>(step);
        i->low_pc = WalkKey(step, "value", ~std::uint64_t(0));
        i->linkage_name = WalkName(step, "link");
        i->high_pc = WalkKey(step, "end", ~std::uint64_t(0));
        i->type = Word(step, "type");
        i->origin = Word(step, "spec", Word(step, "origin"));
        i->external = Word(step, "ext") != 0;
        i->inlined = Word(step, "inlined") != 0;
        i->declaration = Word(step, "decl") != 0;
        i->address_ranges = WalkRanges(step);
        return i;
    }
    if (k == "var") {
        auto i = WalkInfo<CVariable>(step);
        i->linkage_name = WalkName(step, "link");
        i->type = Word(step, "type");
        i->origin = Word(step, "spec", Word(step, "origin"));
        i->value_kind = int(Word(step, "vk"));
        i->value = WalkKey(step, "value", 0);
        i->address_class = WalkSpace(step);
        i->external = Word(step, "ext") != 0;
        i->declaration = Word(step, "decl") != 0;
        return i;
    }
    if (k == "label") {
        auto i = WalkInfo<CLabel>(step);
        i->origin = Word(step, "origin");
        i->address = WalkKey(step, "value", ~std::uint64_t(0));
        i->address_class = WalkSpace(step);
        return i;
    }
    if (k == "block") {
        auto i = WalkInfo<CLexicalBlock>(step);
        i->low_pc = WalkKey(step, "value", 0);
        i->high_pc = WalkKey(step, "end", ~std::uint64_t(0));
        i->address_ranges = WalkRanges(step);
        return i;
    }
    if (k == "member") {
        auto i = WalkInfo<CMember>(step);
        i->linkage_name = WalkName(step, "link");
        i->bit_field = Word(step, "bits") != 0;
        i->type = Word(step, "type");
        i->value_kind = int(Word(step, "vk"));
        i->value = WalkKey(step, "value", 0);
        i->declaration = Word(step, "static") != 0;
        return i;
    }
    if (k == "pointer" || k == "reference") {
        auto i = WalkInfo<CPointerReference>(step);
        i->pointer = k == "pointer";
        i->origin = Word(step, "spec");
        i->type = Word(step, "type");
        i->address_class = static_cast<std::int32_t>(Word(step, "space", 0x1f));
        i->pointer_flag = Word(step, "ptr");
        return i;
    }
    if (k == "functype") {
        auto i = WalkInfo<CFunctionType>(step);
        i->type = Word(step, "type");
        return i;
    }
    if (k == "typedef") {
        auto i = WalkInfo<CTypedef>(step);
        i->type = Word(step, "type");
        return i;
    }
    if (k == "ellipsis")
        return WalkInfo<CUnspecifiedParms>(step);
    if (k == "inherit") {
        auto i = WalkInfo<CInheritance>(step);
        i->value_kind = int(Word(step, "vk"));
        i->base_type = Word(step, "type");
        return i;
    }
    if (k == "inlined") {
        auto i = WalkInfo<CInlinedFunction>(step);
        i->low_pc = WalkKey(step, "value", 0);
        i->high_pc = WalkKey(step, "end", ~std::uint64_t(0));
        i->address_ranges = WalkRanges(step);
        i->origin = Word(step, "origin");
        return i;
    }
    if (k == "namespace")
        return WalkInfo<CNamespace>(step);
    if (k == "subrange") {
        auto i = WalkInfo<CSubrange>(step);
        i->bound_kind = static_cast<std::int32_t>(Word(step, "vk"));
        i->count = static_cast<std::int32_t>(WalkKey(step, "value", 0));
        return i;
    }
    if (k == "ptrmember") {
        auto i = WalkInfo<CPointerToMember>(step);
        i->type = Word(step, "type");
        return i;
    }
    if (k == "base") {
        auto i = WalkInfo<CBaseType>(step);
        i->encoding = Word(step, "enc");
        i->byte_size = static_cast<std::int32_t>(Word(step, "size"));
        return i;
    }
    if (k == "unspecified")
        return WalkInfo<CUnspecifiedType>(step);
    if (k == "constant") {
        auto i = WalkInfo<CConstant>(step);
        i->type = Word(step, "type");
        i->value = WalkKey(step, "value", 0);
        i->global = Word(step, "global") != 0;
        return i;
    }
    if (k == "enumerator") {
        auto i = WalkInfo<CEnumerator>(step);
        i->value = WalkKey(step, "value", 0);
        return i;
    }
    if (k == "overlay") {
        auto i = WalkInfo<COverlayBranch>(step);
        i->area = static_cast<std::int64_t>(WalkKey(step, "area", ~std::uint64_t(0)));
        i->overlay_id =
            static_cast<std::int32_t>(WalkKey(step, "overlay_number", ~std::uint64_t(0)));
        i->low_pc = WalkKey(step, "value", 0);
        return i;
    }
    if (k == "call_site")
        return WalkInfo<CCallSite>(step);
    if (k == "call_parm")
        return WalkInfo<CCallSiteParm>(step);
    static const char* const modifiers[] = {"const",    "volatile", "saturate",
                                            "circular", "restrict", "atomic"};
    for (int m = 0; m < 6; ++m) {
        if (k == modifiers[m]) {
            auto i = WalkInfo<CModifierType>(step);
            i->type = Word(step, "type");
            i->modifier = 41 + m;
            return i;
        }
    }
    if (k == "type_unit") {
        auto i = WalkInfo<CTypeUnit>(step);
        i->stmt_list = static_cast<std::int32_t>(Word(step, "stmt", 0xFFFFFFFFu));
        return i;
    }
    return WalkInfo<CIgnorable>(step);
}

} // namespace

std::unique_ptr<CSymbolInfo> MakeSymbolInfo(const WalkStep& step, CSymbolProcessor* processor) {
    std::unique_ptr<CSymbolType> record = WalkRecordOf(step);
    record->processor = processor;
    return record;
}

std::vector<WalkStep> ParseWalk(const std::string& text, std::size_t max_steps) {
    std::vector<WalkStep> steps;
    std::istringstream lines(text);
    std::string line;
    while (steps.size() < max_steps && std::getline(lines, line)) {
        std::istringstream words(line);
        std::string op;
        if (!(words >> op) || op.size() != 1)
            continue;
        WalkStep step;
        step.op = op[0];
        std::string word;
        switch (step.op) {
        case 'P':
            words >> word;
            step.index = static_cast<std::uint32_t>(WalkNumber(word));
            break;
        case 'D': {
            std::string offset, depth;
            if (!(words >> step.kind >> offset >> depth))
                continue;
            step.offset = static_cast<std::uint32_t>(WalkNumber(offset));
            step.depth = static_cast<std::uint32_t>(WalkNumber(depth));
            while (words >> word) {
                const auto eq = word.find('=');
                if (eq == std::string::npos)
                    continue;
                std::string value = word.substr(eq + 1);
                const std::string key = word.substr(0, eq);
                if (key == "name" || key == "link")
                    value = UnescapeName(value);
                step.keys[key] = value;
            }
            break;
        }
        case 'O':
            if (words >> word) {
                step.index = static_cast<std::uint32_t>(WalkNumber(word));
                step.has_index = true;
            }
            break;
        case 'C':
        case 'L':
            if (!(words >> word))
                continue;
            step.index = static_cast<std::uint32_t>(WalkNumber(word));
            step.has_index = true;
            if (step.op == 'L') {
                words >> word;
                step.more = word == "1";
            }
            break;
        case 'R':
            break;
        default:
            continue;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

void RunWalk(TestSymbolContext& context, const std::vector<WalkStep>& steps) {
    RunWalkOn(context.Symbols(), context, steps);
}

void RunWalkOn(CSymbolProcessor& processor, CSymbolContext& context,
               const std::vector<WalkStep>& steps) {
    std::uint32_t last = kNoEntry;
    for (const WalkStep& step : steps) {
        switch (step.op) {
        case 'P':
            context.SetUnitProducer(int(step.index));
            break;
        case 'D': {
            std::unique_ptr<CSymbolInfo> info = MakeSymbolInfo(step, &processor);
            last = std::get<1>(processor.process(*info));
            break;
        }
        case 'O':
            processor.OpenEntry(step.has_index ? step.index : last);
            break;
        case 'C':
            processor.CloseEntry(step.index);
            break;
        case 'L':
            processor.link_sibling(step.index, step.more);
            break;
        case 'R':
            processor.ResolvePendingReferences();
            break;
        default:
            break;
        }
    }
}

} // namespace dwarf_testing
