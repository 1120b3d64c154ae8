/*
 * Connects the line reader to one loaded ELF file: it holds the .debug_line bytes and the
 * .debug_line_str reader, builds the line reader over them and answers its calls. Addresses are
 * looked up in the file's section table, while reports go either to the file's multiplexer or to
 * the reporter created here. File tables noted while units are read stay in the site, so position
 * queries do not depend on the reader.
 */
#include "symbols/dwarf/lines/dwarf2_line_site.h"

#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/dwarf2/dwarf2_sections.h"

namespace symbols {

// A null pointer or a zero size both end up as null data with size 0. line_size_ is worked out
// from line_data_, so line_data_ must stay declared before it.
CObjFileLineSite::CObjFileLineSite(CELFObj& file, const std::uint8_t* line_data,
                                   std::uint64_t line_size,
                                   std::shared_ptr<CDWARF2Strings> line_strings)
    : file_(file), sections_(dynamic_cast<CELFSectionTable*>(file.SectionTable())),
      reporter_(std::make_unique<CObjFileReporter>(file)),
      line_data_(line_size == 0 ? nullptr : line_data),
      line_size_(line_data_ == nullptr ? 0 : line_size), line_strings_(std::move(line_strings)),
      big_endian_(file.IsBigEndian()), address8_(file.IsELF64()), family_(file.ProcessorFamily()) {}

// Delegates first so that the remaining members are set, then replaces the empty line data and
// strings with the file's own sections.
CObjFileLineSite::CObjFileLineSite(CELFObj& file) : CObjFileLineSite(file, nullptr, 0, nullptr) {
    const DebugSectionInfo line = DescribeDebugSection(file, ".debug_line", false);
    line_data_ = line.data;
    line_size_ = line.size;
    const DebugSectionInfo strings = DescribeDebugSection(file, ".debug_line_str", false);
    line_strings_ = std::make_shared<CDWARF2Strings>(strings.data, strings.size);
}

// The section's contents stay with the file: they are a slice of the file's image, so letting
// them go would free nothing, and no later reader over the file could fetch them again.
CObjFileLineSite::~CObjFileLineSite() = default;

std::unique_ptr<CDWARF2Lines> CObjFileLineSite::MakeReader() {
    return std::make_unique<CDWARF2Lines>(*this, family_, line_data_, line_size_, big_endian_,
                                          address8_, line_strings_);
}

// section is written only on success; after a false return the caller's value is unchanged.
bool CObjFileLineSite::PlaceAddress(std::uint64_t address, std::uint64_t section_key,
                                    std::uint64_t& section) {
    // The cast leaves null when the file has no table of this type, and then no address can be
    // placed.
    if (sections_ == nullptr)
        return false;
    const std::int64_t index = sections_->IndexAtAddress(address, section_key, true);
    // No section at all is as bad as a bad index.
    if (index < 0 || sections_->IsBadSectionIndex(static_cast<std::uint64_t>(index)))
        return false;
    section = static_cast<std::uint64_t>(index);
    return true;
}

void CObjFileLineSite::ReportWarning(int number, const std::string& detail) {
    file_.ObjFileMux().ReportWarning(number, detail);
}

void CObjFileLineSite::Warning(int number, const std::string& text) {
    reporter_->Warning(number, text, nullptr);
}

void CObjFileLineSite::Error(int number, const std::string& text) {
    reporter_->Abort(number, text, true);
}

void CObjFileLineSite::Advance(int count) {
    reporter_->Advance(count);
}

void CObjFileLineSite::NoteUnitFiles(std::uint32_t key, std::uint32_t version, std::size_t count) {
    unit_files_.Note(key, version, count);
}

} // namespace symbols
