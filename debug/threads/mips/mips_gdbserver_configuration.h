#pragma once

// The MIPS configuration of a thread behind a gdbserver, built from what the gdbserver says.

#include "targets/mips_config.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

class CGenericComms;
class CGenericThread;
class GDB_RSPComms;

namespace mips_gdbserver {

// The configuration for the thread: it reports itself as a gdbserver's, with the CP0 and extra
// FPU registers the gdbserver offers. The register layout it worked out goes to the gdbserver
// comms; replySize receives the length of the gdbserver's all-registers reply. Exceptions of
// the comms pass out.
boost::shared_ptr<targets::mips::config> BuildConfiguration(CGenericThread& thread,
                                                            GDB_RSPComms& gdb, CGenericComms& comms,
                                                            std::uint32_t& replySize);

} // namespace mips_gdbserver
