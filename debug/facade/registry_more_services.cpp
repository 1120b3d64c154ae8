// More of the facade's own operations: the board-support package choice and the program files'
// shared symbol state.

#include "debug/facade/vorn.h"

#include "bsp/packages/cached_bsp_file_system.h"
#include "bsp/packages/ziz_context.h"
#include "debug/interfaces/target_core_record.h"
#include "library/package_locations.h"

#include <cstdint>
#include <vector>

Nail::ZizSettingsList CVORN::GetZIZSettings(const VrellSerialNum& probe) const {
    return LoadZIZSettings(probe);
}

void CVORN::SetZIZSettings(const VrellSerialNum& probe,
                           const Nail::ZizSettingsList& settings) const {
    StoreZIZSettings(probe, settings);
}

std::vector<std::uint32_t> CVORN::ScanDevices(const VrellSerialNum& probe,
                                              zel::progress& progress) {
    TargetCoreRecord board;
    board.zizFile = CurrentZIZFile(probe);
    return bsp::ReadBoardTable(board, boardFiles(), progress);
}

void CVORN::ReleaseSymbolState() {
    programFiles().ReleaseSymbolState();
}
