#include "disasm/mips_isa_disassembler.h"

namespace disasm {

MipsIsaDisassemblerIF::MipsIsaDisassemblerIF(std::uint32_t unitSize, std::uint32_t decoderId)
    : unitSize_(unitSize), decoderId_(decoderId) {}

MipsIsaDisassemblerIF::~MipsIsaDisassemblerIF() = default;

std::uint32_t MipsIsaDisassemblerIF::GetUnitSize() {
    return unitSize_;
}

std::uint32_t MipsIsaDisassemblerIF::GetDecoderId() {
    return decoderId_;
}

} // namespace disasm
