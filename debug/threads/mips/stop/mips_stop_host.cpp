/*
 * Gives the two interfaces their out-of-line virtual destructors and supplies the decoder that
 * fails every decode.
 */
#include "debug/threads/mips/stop/mips_stop_host.h"

namespace mips_stop {

CMipsInstructionDecoder::~CMipsInstructionDecoder() = default;

bool CNoMipsInstructionDecoder::Decode(const TargetAddress&, MipsDecodedInstruction&) {
    return false;
}

CMipsStopHost::~CMipsStopHost() = default;

} // namespace mips_stop
