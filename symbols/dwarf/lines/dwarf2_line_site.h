#pragma once

// The line reader's view of a loaded ELF program file: its code sections place the rows, its
// multiplexer takes the load's warnings and its reporter the errors and progress.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "symbols/dwarf/lines/dwarf2_lines.h"

class CELFObj;
class CELFSectionTable;
class CRawReporter;

namespace symbols {

class CObjFileLineSite : public CDWARF2LineSite {
public:
    // The site of the file's own .debug_line and .debug_line_str.
    explicit CObjFileLineSite(CELFObj& file);
    // The site of the given .debug_line bytes (none for a file read without source lines) and
    // .debug_line_str reader (may be null), as the file's reader of .debug_info chose them.
    CObjFileLineSite(CELFObj& file, const std::uint8_t* line_data, std::uint64_t line_size,
                     std::shared_ptr<CDWARF2Strings> line_strings);
    ~CObjFileLineSite() override;

    bool PlaceAddress(std::uint64_t address, std::uint64_t section_key,
                      std::uint64_t& section) override;
    void ReportWarning(int number, const std::string& detail) override;
    void Warning(int number, const std::string& text) override;
    void Error(int number, const std::string& text) override;
    void Advance(int count) override;
    void NoteUnitFiles(std::uint32_t key, std::uint32_t version, std::size_t count) override;
    // The position of a unit's file as its line program numbers it (CDWARF2UnitFiles), also
    // once the line reader over this site has gone.
    std::int64_t UnitFilePosition(std::uint32_t key, std::uint32_t number) const {
        return unit_files_.Position(key, number);
    }

    // The .debug_line section's bytes, size and the file's byte order and address width, as the
    // line reader is built over them; the section's contents stay with the file.
    const std::uint8_t* LineData() const { return line_data_; }
    std::uint64_t LineSize() const { return line_size_; }
    // The .debug_line_str reader (empty when the file has none).
    std::shared_ptr<CDWARF2Strings> LineStrings() const { return line_strings_; }
    bool BigEndian() const { return big_endian_; }
    bool Address8() const { return address8_; }
    int Family() const { return family_; }
    // The line reader over the file's .debug_line, reporting through this site (which must
    // outlive it).
    std::unique_ptr<CDWARF2Lines> MakeReader();

private:
    CELFObj& file_;
    CELFSectionTable* sections_;
    std::unique_ptr<CRawReporter> reporter_;
    const std::uint8_t* line_data_ = nullptr;
    std::uint64_t line_size_ = 0;
    std::shared_ptr<CDWARF2Strings> line_strings_;
    bool big_endian_ = false;
    bool address8_ = false;
    int family_ = 0;
    CDWARF2UnitFiles unit_files_;
};

} // namespace symbols
