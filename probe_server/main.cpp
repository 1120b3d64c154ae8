#include "foundation/ipc/service_discovery.h"
#include "probe_server/server_startup.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Each log line reaches a pipe or file as it is written, not when the buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return guarded_main([&] {
        sd::local publisher;
        // Simulator and probe sessions get the placeholder handler until their command
        // handlers exist; see unavailable_cmd_handler_factory.
        unavailable_cmd_handler_factory simulator;
        unavailable_cmd_handler_factory probe;
        composite_factory factory(simulator, probe);
        return run_server(factory, argc, argv, &publisher);
    });
}
