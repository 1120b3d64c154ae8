/*
 * Connects the .debug_frame and .eh_frame sections of an ELF file to the call-frame tables of the
 * base class. MakeUnset finds both sections, passes their bytes to the constructor and sets the
 * address of .eh_frame; Make goes on to set the producer, which builds the FDE map. The destructor
 * releases both sections through the section table.
 */
#include "symbols/dwarf/cfi/dwarf2_frame_file.h"

#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "symbols/dwarf/dwarf2/dwarf2_sections.h"

namespace symbols {

struct CObjFileFrames::Sections {
    CELFSectionTable* table;
    std::pair<const std::uint8_t*, std::uint64_t> debug_frame;
    std::pair<const std::uint8_t*, std::uint64_t> eh_frame;
};

std::unique_ptr<CObjFileFrames> CObjFileFrames::MakeUnset(CELFObj& file) {
    Sections sections;
    sections.table = dynamic_cast<CELFSectionTable*>(file.SectionTable());
    const DebugSectionInfo debug_frame = DescribeDebugSection(file, ".debug_frame", false);
    const DebugSectionInfo eh_frame = DescribeDebugSection(file, ".eh_frame", false);
    sections.debug_frame = {debug_frame.data, debug_frame.size};
    sections.eh_frame = {eh_frame.data, eh_frame.size};
    std::unique_ptr<CObjFileFrames> frames(new CObjFileFrames(file, sections));
    if (sections.table != nullptr) {
        // The address is set here, before Make calls SetProducer, because pointers in .eh_frame
        // may be relative to their own position.
        const std::int64_t index = sections.table->IndexOfName(".eh_frame");
        if (index >= 0)
            frames->SetEhFrameAddress(sections.table->AddressAt(static_cast<std::uint64_t>(index)));
    }
    return frames;
}

std::unique_ptr<CObjFileFrames> CObjFileFrames::Make(CELFObj& file, int producer) {
    std::unique_ptr<CObjFileFrames> frames = MakeUnset(file);
    frames->SetProducer(producer);
    // Returning null destroys the tables just made, so the destructor releases the section
    // contents on this path too.
    if (!frames->HasFrameInformation())
        return nullptr;
    return frames;
}

CObjFileFrames::CObjFileFrames(CELFObj& file, const Sections& sections)
    : CDWARF2Frames(&file, file.ProcessorFamily(), file.Machine(), file.IsBigEndian(),
                    file.IsELF64(), sections.debug_frame.first, sections.debug_frame.second,
                    sections.eh_frame.first, sections.eh_frame.second, &file.Reporter()),
      sections_(sections.table) {}

CObjFileFrames::~CObjFileFrames() {
    if (sections_ == nullptr)
        return;
    for (const char* name : {".debug_frame", ".eh_frame"}) {
        // A section the file lacks gives a negative index and is passed over.
        const std::int64_t index = sections_->IndexOfName(name);
        if (index >= 0)
            sections_->ReleaseContents(static_cast<std::uint64_t>(index));
    }
}

} // namespace symbols
