/*
 * Builds one set of debug sections out of a program's own and those of the .dwo files its skeleton
 * units name. MergeSplitUnits first collects the skeletons from .debug_info, then finds and reads
 * the file of each, appends its sections and corrects the offsets that the move made wrong. The
 * program's bytes come first, so offsets within them stay as they were. Afterwards Describe points
 * the caller's descriptors at the merged bytes, and SkeletonAt answers what the skeleton said of a
 * split unit. The descriptors borrow the bytes, so the merged object has to outlive them.
 */
#include "symbols/dwarf/dwarf2/dwarf2_split_units.h"

#include <cstring>
#include <filesystem>

#include "objfile/elf/elf_generics.h"
#include "objfile/obj_file.h"
#include "objfile/raw_file.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int split_dwo_missing = 47650;
constexpr std::uint8_t split_ut_skeleton = 4;
constexpr std::uint8_t split_ut_split_compile = 5;
constexpr std::uint8_t split_ut_split_type = 6;
// A DWARF 5 skeleton or split unit header: length, version, unit type, address size,
// abbreviation offset and the unit's 8-byte id.
constexpr std::uint32_t split_header_size = 20;

// A field of the units' own byte order.
std::uint64_t SplitRead(const std::uint8_t* p, unsigned size, bool big) {
    // The last argument is true when the section's byte order differs from the host's, so the same
    // call serves both orders on both kinds of host.
    return DWARF2Defs::FieldOfSize(p, size, big != DWARF2Defs::HostIsBigEndian());
}

// Writes byte by byte, so neither the host's order nor alignment matters: 0x11223344 puts 0x44 at
// p[3] when big is set and at p[0] otherwise.
void SplitWrite32(std::uint8_t* p, std::uint32_t value, bool big) {
    for (unsigned i = 0; i < 4; ++i)
        p[big ? 3 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The sections of a .dwo file that its split units are made of.
const std::vector<std::string>& SplitSectionNames() {
    static const std::vector<std::string> names{".debug_info.dwo",     ".debug_abbrev.dwo",
                                                ".debug_str.dwo",      ".debug_str_offsets.dwo",
                                                ".debug_loclists.dwo", ".debug_rnglists.dwo"};
    return names;
}

bool SplitReadObject(const std::string& path, ELFFileSections& object) {
    // The name comes from the program: only a regular file is read, never a device or a pipe
    // that could block the load or feed it without end.
    std::error_code error;
    // The overloads with an error code report a missing or unreadable path through their result
    // instead of throwing, so a bad path is just a candidate that fails.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    // The file is read on its own: what is wrong with it is no problem of the program's load.
    CRawFileOnDisk raw(path, size, 0);
    return raw.Open() && ReadELFSections(raw, SplitSectionNames(), object);
}

// The root entry of one skeleton unit, as far as the split unit needs it.
struct SplitSkeletonRoot {
    // This id, not the file name, decides which compile unit of the .dwo file receives the
    // skeleton's values.
    std::uint64_t id = 0;
    std::uint32_t offset = 0;
    std::string dwo_name, comp_dir;
    SplitUnitSkeleton skeleton;
};

// The attribute specifications of the declaration with the code in the table at the offset;
// null when the table has none.
const std::uint8_t* SplitFindDeclaration(const std::uint8_t* abbrev, const std::uint8_t* end,
                                         std::uint64_t code) {
    // Declarations vary in length, so the table is walked from its start. A code of 0 ends it,
    // which also means that a search for code 0 finds nothing. The pointer returned lies just past
    // the children byte, at the first attribute and form pair.
    const std::uint8_t* p = abbrev;
    while (p < end) {
        std::uint64_t found = 0, tag = 0;
        if (!DWARF2Defs::ReadULEB128(p, end, found) || found == 0 ||
            !DWARF2Defs::ReadULEB128(p, end, tag) || p >= end)
            return nullptr;
        ++p; // the children byte
        if (found == code)
            return p;
        for (;;) {
            std::uint64_t attribute = 0, form = 0;
            if (!DWARF2Defs::ReadULEB128(p, end, attribute) ||
                !DWARF2Defs::ReadULEB128(p, end, form))
                return nullptr;
            if (attribute == 0 && form == 0)
                break;
            // An implicit constant keeps its value in the declaration itself, after the form.
            // Without reading it here, the next pair would be read from the middle of that value.
            std::int64_t constant = 0;
            if (form == DWARF2Defs::DW_FORM_implicit_const &&
                !DWARF2Defs::ReadSLEB128(p, end, constant))
                return nullptr;
        }
    }
    return nullptr;
}

// The terminator has to lie within the section: strnlen answers the full remaining size when there
// is none, and the text is then refused. The pointer returned points into the section.
const char* SplitText(const std::uint8_t* section, std::uint32_t size, std::uint64_t at) {
    if (section == nullptr || at >= size)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(section + at);
    return strnlen(text, size - at) < size - at ? text : nullptr;
}

// The skeleton units of .debug_info with what their roots say.
std::vector<SplitSkeletonRoot> SplitSkeletons(const DebugInfoSections& info,
                                              const DebugStringSections& strings,
                                              const DebugSectionInfo& line_str) {
    std::vector<SplitSkeletonRoot> roots;
    const bool big = info.big_endian != 0;
    std::uint64_t at = 0;
    while (at + split_header_size <= info.info_size) {
        const std::uint8_t* unit = info.info + at;
        // The length field does not count its own 4 bytes, hence the addition, made in 64 bits so
        // that it cannot wrap. The 64-bit DWARF marker 0xFFFFFFFF gives 0x100000003, which is more
        // than a section can have left, so the walk stops there.
        const std::uint64_t length = SplitRead(unit, 4, big) + 4;
        if (length < split_header_size || length > info.info_size - at)
            break;
        const std::uint64_t version = SplitRead(unit + 4, 2, big);
        // The version is tested first because older units have another header layout, in which
        // byte 6 is no unit type. Units of other kinds are stepped over by their length.
        if (version != 5 || unit[6] != split_ut_skeleton) {
            at += length;
            continue;
        }
        const unsigned address_size = unit[7];
        const std::uint64_t abbrev_offset = SplitRead(unit + 8, 4, big);
        SplitSkeletonRoot root;
        // The header fields lie at bytes 4 (version), 6 (unit type), 7 (address size), 8
        // (abbreviation offset) and 12 (id); the root entry follows at byte 20.
        root.id = SplitRead(unit + 12, 8, big);
        root.offset = static_cast<std::uint32_t>(at);
        const std::uint8_t* p = unit + split_header_size;
        const std::uint8_t* end = unit + length;
        std::uint64_t code = 0;
        const std::uint8_t* spec = nullptr;
        if (abbrev_offset < info.abbrev_size && DWARF2Defs::ReadULEB128(p, end, code))
            spec = SplitFindDeclaration(info.abbrev + abbrev_offset, info.abbrev + info.abbrev_size,
                                        code);
        const std::uint8_t* spec_end = info.abbrev + info.abbrev_size;
        std::uint64_t high_offset = 0;
        bool high_is_offset = false;
        // Two cursors move in step: spec over the attribute and form pairs of the declaration, p
        // over the values in the unit. Each value has to be consumed exactly, wanted or not, or
        // those after it would be misread. When the walk ends early, the fields read so far are
        // kept.
        while (spec != nullptr) {
            std::uint64_t attribute = 0, form = 0;
            if (!DWARF2Defs::ReadULEB128(spec, spec_end, attribute) ||
                !DWARF2Defs::ReadULEB128(spec, spec_end, form) || (attribute == 0 && form == 0))
                break;
            // The size of a form whose length is known at once; 0 sends the value on to the inline
            // string case or to the general skip. Offsets count as 4 bytes because only 32-bit
            // DWARF units get this far.
            const unsigned fixed =
                form == DWARF2Defs::DW_FORM_addr    ? address_size
                : form == DWARF2Defs::DW_FORM_data1 ? 1
                : form == DWARF2Defs::DW_FORM_data2 ? 2
                : form == DWARF2Defs::DW_FORM_data4 || form == DWARF2Defs::DW_FORM_sec_offset ||
                        form == DWARF2Defs::DW_FORM_strp || form == DWARF2Defs::DW_FORM_line_strp
                    ? 4
                : form == DWARF2Defs::DW_FORM_data8 ? 8
                                                    : 0;
            if (fixed != 0 && end - p >= std::ptrdiff_t(fixed)) {
                const std::uint64_t value = SplitRead(p, fixed, big);
                p += fixed;
                const char* text = form == DWARF2Defs::DW_FORM_strp
                                       ? SplitText(strings.str, strings.str_size, value)
                                   : form == DWARF2Defs::DW_FORM_line_strp
                                       ? SplitText(line_str.data, line_str.size, value)
                                       : nullptr;
                switch (attribute) {
                case 0x11: // DW_AT_low_pc
                    root.skeleton.low_pc = value;
                    break;
                case 0x12: // DW_AT_high_pc
                    // DWARF gives the high address either as an address or as a constant counted
                    // from the low one, and the form tells which. The sum waits until after the
                    // loop, since the low address may come later in the entry.
                    high_is_offset = form != DWARF2Defs::DW_FORM_addr;
                    high_offset = value;
                    root.skeleton.high_pc = value;
                    break;
                case 0x10: // DW_AT_stmt_list
                    root.skeleton.stmt_list = static_cast<std::int32_t>(value);
                    break;
                case 0x73: // DW_AT_addr_base
                    root.skeleton.addr_base = static_cast<std::uint32_t>(value);
                    break;
                case 0x76: // DW_AT_dwo_name
                    if (text != nullptr)
                        root.dwo_name = text;
                    break;
                case 0x1B: // DW_AT_comp_dir
                    if (text != nullptr)
                        root.comp_dir = text;
                    break;
                default:
                    break;
                }
                continue;
            }
            // An inline string stands in the unit itself, so reading it also moves p past it. One
            // that cannot be read ends the walk, as the place of the next value is then unknown.
            if (form == DWARF2Defs::DW_FORM_string) {
                const char* text = DWARF2Defs::ReadText(p, end);
                if (text == nullptr)
                    break;
                if (attribute == 0x76)
                    root.dwo_name = text;
                else if (attribute == 0x1B)
                    root.comp_dir = text;
                continue;
            }
            // The general skip serves forms of other lengths. It gets the declaration's cursor
            // too, since an implicit constant has its value there and takes no bytes in the unit.
            if (!DWARF2Defs::SkipFormValue(static_cast<unsigned>(form), p, end, spec, spec_end,
                                           big != DWARF2Defs::HostIsBigEndian(), address_size == 8))
                break;
        }
        // With a low address of 0x1000 and a high value of 0x50 in a constant form, the high
        // address becomes 0x1050.
        if (high_is_offset && root.skeleton.low_pc != ~std::uint64_t(0))
            root.skeleton.high_pc = root.skeleton.low_pc + high_offset;
        // The root is kept even when no name was read, so that the merge can report a skeleton
        // whose file is not found.
        roots.push_back(root);
        at += length;
    }
    return roots;
}

// The slash is kept so that a base name can be put straight after it: "/opt/app/prog" gives
// "/opt/app/". A path without a slash gives an empty string, which leaves the joined name relative
// to the working directory.
std::string SplitDirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SplitBaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The .dwo file of a skeleton: its name as written when absolute, else under the unit's
// compile directory, else beside the program.
bool SplitFindObject(const SplitSkeletonRoot& root, const std::string& program,
                     ELFFileSections& object, std::string& tried) {
    // For the name "obj/a.dwo", compile directory "/build" and program "/opt/prog", the order is
    // "/build/obj/a.dwo", "obj/a.dwo", "/opt/a.dwo". The last one also follows an absolute name,
    // for programs moved together with their .dwo files. The first candidate that reads is taken;
    // ids are compared only during the merge.
    std::vector<std::string> candidates;
    if (!root.dwo_name.empty() && root.dwo_name[0] == '/') {
        candidates.push_back(root.dwo_name);
    } else if (!root.dwo_name.empty()) {
        if (!root.comp_dir.empty())
            candidates.push_back(root.comp_dir + "/" + root.dwo_name);
        candidates.push_back(root.dwo_name);
    }
    if (!root.dwo_name.empty())
        candidates.push_back(SplitDirectoryOf(program) + SplitBaseName(root.dwo_name));
    tried = candidates.empty() ? std::string() : candidates.front();
    for (const std::string& path : candidates)
        if (SplitReadObject(path, object))
            return true;
    return false;
}

// The pointer refers to the vector inside the object, so it holds only as long as the object does.
const std::vector<std::uint8_t>* SplitSection(const ELFFileSections& object, const char* name) {
    const auto found = object.sections.find(name);
    return found == object.sections.end() ? nullptr : &found->second;
}

void SplitAppend(std::vector<std::uint8_t>& to, const std::uint8_t* data, std::uint32_t size) {
    if (data != nullptr)
        to.insert(to.end(), data, data + size);
}

// Appends a .dwo file's list section; the base of its first table's offsets, all ones when the
// file has none.
std::uint32_t SplitAppendLists(std::vector<std::uint8_t>& to,
                               const std::vector<std::uint8_t>* section) {
    // A list table header: length, version, address size, segment selector size and the
    // number of offsets.
    constexpr std::size_t header = 12;
    if (section == nullptr || section->size() < header)
        return 0xFFFFFFFFu;
    // The start is taken before the insertion, as the section's first table lands there. With
    // 0x100 bytes already merged, the base is 0x10C, just past the 12-byte header.
    const std::size_t start = to.size();
    to.insert(to.end(), section->begin(), section->end());
    return static_cast<std::uint32_t>(start + header);
}

} // namespace

void CSplitUnits::Describe(DebugInfoSections& info, DebugStringSections& strings,
                           DebugListSections& lists) const {
    // An empty vector leaves the caller's descriptor untouched. The byte order, class and machine
    // flags are taken from the info record, whose flags this method does not change.
    const auto describe = [&info](DebugSectionInfo& d, const std::vector<std::uint8_t>& bytes,
                                  const char* name) {
        if (bytes.empty())
            return;
        d.name = name;
        d.big_endian = info.big_endian;
        d.data = bytes.data();
        d.size = static_cast<std::uint32_t>(bytes.size());
        d.elf64 = info.elf64;
        d.korva = info.korva;
    };
    describe(lists.loclists, loclists_, ".debug_loclists");
    describe(lists.rnglists, rnglists_, ".debug_rnglists");
    info.info = info_.data();
    info.info_size = static_cast<std::uint32_t>(info_.size());
    info.abbrev = abbrev_.data();
    info.abbrev_size = static_cast<std::uint32_t>(abbrev_.size());
    strings.str = str_.empty() ? nullptr : str_.data();
    strings.str_size = static_cast<std::uint32_t>(str_.size());
    strings.str_offsets = str_offsets_.empty() ? nullptr : str_offsets_.data();
    strings.str_offsets_size = static_cast<std::uint32_t>(str_offsets_.size());
}

// The key is the offset of the root entry, not of the unit: a split unit at 0x1000 in the merged
// .debug_info is found at 0x1014.
const SplitUnitSkeleton* CSplitUnits::SkeletonAt(std::uint32_t root) const {
    const auto found = units_.find(root);
    return found == units_.end() ? nullptr : &found->second;
}

std::shared_ptr<CSplitUnits> MergeSplitUnits(CObjFile& file, const DebugInfoSections& info,
                                             const DebugStringSections& strings,
                                             const DebugListSections& lists,
                                             CRawReporter* reporter) {
    if (info.info == nullptr || info.abbrev == nullptr)
        return nullptr;
    const DebugSectionInfo line_str = DescribeDebugSection(file, ".debug_line_str");
    const std::vector<SplitSkeletonRoot> roots = SplitSkeletons(info, strings, line_str);
    if (roots.empty())
        return nullptr;
    auto merged = std::make_shared<CSplitUnits>();
    // The program's sections go in before any .dwo file's, so the offsets its own units use still
    // hold in the merged sections.
    SplitAppend(merged->info_, info.info, info.info_size);
    SplitAppend(merged->abbrev_, info.abbrev, info.abbrev_size);
    SplitAppend(merged->str_, strings.str, strings.str_size);
    SplitAppend(merged->str_offsets_, strings.str_offsets, strings.str_offsets_size);
    SplitAppend(merged->loclists_, lists.loclists.data, lists.loclists.size);
    SplitAppend(merged->rnglists_, lists.rnglists.data, lists.rnglists.size);
    const bool big = info.big_endian != 0;
    const char* name = file.SimpleName();
    const std::string program = name != nullptr ? name : "";
    for (const SplitSkeletonRoot& root : roots) {
        ELFFileSections object;
        std::string tried;
        const bool found = SplitFindObject(root, program, object, tried);
        const std::vector<std::uint8_t>* dwo_info =
            found ? SplitSection(object, ".debug_info.dwo") : nullptr;
        const std::vector<std::uint8_t>* dwo_abbrev =
            found ? SplitSection(object, ".debug_abbrev.dwo") : nullptr;
        // A split unit cannot be decoded without both its entries and its abbreviations. The byte
        // order has to match too, because the merged sections are described with a single order. A
        // skeleton that fails here is reported, and the others still go on.
        if (dwo_info == nullptr || dwo_abbrev == nullptr || object.big_endian != big) {
            if (reporter != nullptr)
                reporter->Warning(
                    split_dwo_missing,
                    FormatString("%s[0x%08x] %s", ".debug_info", root.offset,
                                 (root.dwo_name.empty() ? tried : root.dwo_name).c_str()),
                    nullptr);
            continue;
        }
        // The bases are the sizes before this file's bytes are added, which is where its sections
        // will start. They have to be taken ahead of the insertions below.
        const std::uint64_t info_base = merged->info_.size();
        const std::uint64_t abbrev_base = merged->abbrev_.size();
        const std::uint64_t str_base = merged->str_.size();
        const std::uint64_t offsets_base = merged->str_offsets_.size();
        const std::vector<std::uint8_t>* dwo_str = SplitSection(object, ".debug_str.dwo");
        const std::vector<std::uint8_t>* dwo_offsets =
            SplitSection(object, ".debug_str_offsets.dwo");
        // Tested before anything of this file is appended, so that no section gets a part of a
        // file whose entries do not fit. Leaving the loop keeps what was merged up to here.
        if (info_base + dwo_info->size() >= kLargestDebugInfo)
            break;
        // A split unit's list indexes start after the header of its file's list table.
        const std::uint32_t loclists_base =
            SplitAppendLists(merged->loclists_, SplitSection(object, ".debug_loclists.dwo"));
        const std::uint32_t rnglists_base =
            SplitAppendLists(merged->rnglists_, SplitSection(object, ".debug_rnglists.dwo"));
        merged->info_.insert(merged->info_.end(), dwo_info->begin(), dwo_info->end());
        merged->abbrev_.insert(merged->abbrev_.end(), dwo_abbrev->begin(), dwo_abbrev->end());
        if (dwo_str != nullptr)
            merged->str_.insert(merged->str_.end(), dwo_str->begin(), dwo_str->end());
        if (dwo_offsets != nullptr) {
            // Each contribution's offsets name strings of the .dwo file's own .debug_str.dwo.
            merged->str_offsets_.insert(merged->str_offsets_.end(), dwo_offsets->begin(),
                                        dwo_offsets->end());
            // A contribution opens with 8 bytes of length, version and padding, followed by 4-byte
            // string offsets. Each offset is raised by the size of the strings merged earlier:
            // with 0x400 bytes before it, 0x10 becomes 0x410. The walk starts at this file's part,
            // so offsets corrected earlier are not raised twice.
            std::uint64_t at = offsets_base;
            while (at + 8 <= merged->str_offsets_.size()) {
                std::uint8_t* contribution = merged->str_offsets_.data() + at;
                const std::uint64_t length = SplitRead(contribution, 4, big) + 4;
                if (length < 8 || at + length > merged->str_offsets_.size())
                    break;
                for (std::uint64_t entry = 8; entry + 4 <= length; entry += 4)
                    SplitWrite32(contribution + entry,
                                 static_cast<std::uint32_t>(
                                     SplitRead(contribution + entry, 4, big) + str_base),
                                 big);
                at += length;
            }
        }
        // The split units' abbreviation offsets now name the .dwo file's table in the merged one.
        std::uint64_t at = info_base;
        // Only the units just appended are visited. The vector does not grow during the walk, so
        // pointers into it stay valid while the fields are rewritten.
        while (at + split_header_size <= merged->info_.size()) {
            std::uint8_t* unit = merged->info_.data() + at;
            const std::uint64_t length = SplitRead(unit, 4, big) + 4;
            if (length < split_header_size || at + length > merged->info_.size())
                break;
            if (SplitRead(unit + 4, 2, big) == 5 &&
                (unit[6] == split_ut_split_compile || unit[6] == split_ut_split_type)) {
                SplitWrite32(unit + 8,
                             static_cast<std::uint32_t>(SplitRead(unit + 8, 4, big) + abbrev_base),
                             big);
                // A split type unit has its type signature in these 8 bytes, so only compile units
                // are compared with the skeleton's id. Type units get their abbreviation offset
                // corrected but no skeleton record.
                if (unit[6] == split_ut_split_compile && SplitRead(unit + 12, 8, big) == root.id) {
                    SplitUnitSkeleton skeleton = root.skeleton;
                    // The base skips the 8-byte header of the file's first contribution. Without
                    // the section it stays all ones, the mark for none, and the list bases follow
                    // the same rule.
                    if (dwo_offsets != nullptr)
                        skeleton.str_offsets_base = static_cast<std::uint32_t>(offsets_base + 8);
                    skeleton.loclists_base = loclists_base;
                    skeleton.rnglists_base = rnglists_base;
                    merged->units_[static_cast<std::uint32_t>(at + split_header_size)] = skeleton;
                }
            }
            at += length;
        }
    }
    return merged;
}

} // namespace symbols
