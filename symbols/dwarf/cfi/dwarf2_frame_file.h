#pragma once

// The call-frame tables of a loaded ELF program file: its .debug_frame and .eh_frame, its
// processor family, machine, byte order, address width, reporter and address text. The
// sections' contents stay loaded while the tables live and are released with them.

#include <memory>

#include "symbols/dwarf/cfi/dwarf2_frames.h"

class CELFObj;
class CELFSectionTable;

namespace symbols {

class CObjFileFrames : public CDWARF2Frames {
public:
    // The tables with their FDE map built for the producer code; null when the file has neither
    // .debug_frame nor .eh_frame contents. A damaged frame entry is reported
    // through the file's reporter, whose ObjFile::processing_aborted passes through.
    static std::unique_ptr<CObjFileFrames> Make(CELFObj& file, int producer);
    // The tables of the file whatever its sections hold (HasFrameInformation tells), with the
    // FDE map still to be built by SetProducer.
    static std::unique_ptr<CObjFileFrames> MakeUnset(CELFObj& file);
    ~CObjFileFrames() override;

private:
    struct Sections;
    CObjFileFrames(CELFObj& file, const Sections& sections);

    CELFSectionTable* sections_;
};

} // namespace symbols
