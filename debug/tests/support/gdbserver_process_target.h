#pragma once

// A target whose one core runs a gdbserver (thread 0) over the stand-in gdbserver comms, with
// the debugged processes added as child threads of the server, each in a context of its own.

#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/models/gdbserver_thread.h"
#include "debug/threads/models/thread_models.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <memory>

namespace xq_test {

class GdbServerProcessTarget {
public:
    GdbServerProcessTarget() {
        thread_models::RegisterSmallModels();
        target = std::make_unique<CGenericTarget>(STPIDCore(kTestProbe, 0, 1),
                                                  MipsCore({0}, CThreadGdbServer::kProcessorType),
                                                  comms, &shared, logger);
        server = target->GetThread(0);
    }

    // kind 0 names the process itself.
    CGenericThread* AddProcess(std::uint16_t number, std::uint32_t processorType,
                               std::uint16_t kind) {
        STPID id = server->id();
        id.softwareThread = number;
        id.kind = kind;
        return target->AddChildThread(id, *server, CGenericTarget::kSeparateContext, processorType,
                                      "process", logger);
    }

    recording_logger logger;
    boost::shared_ptr<GdbServerComms> comms =
        boost::make_shared<GdbServerComms>(logger, CommsNotifier());
    FileServerSettings shared;
    std::unique_ptr<CGenericTarget> target;
    CGenericThread* server = nullptr;
};

} // namespace xq_test
