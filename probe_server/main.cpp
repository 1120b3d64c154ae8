#include "cores/korva/korva_core_variants.h"
#include "cores/mips/model/mips_core_factory.h"
#include "cores/quv/quv_core.h"
#include "cores/soc/dbu_transports.h"
#include "cores/soc/ejtag_transports.h"
#include "foundation/ipc/service_discovery.h"
#include "probe_server/server_startup.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "simulators/comms/all_comms_factory.h"
#include "simulators/processor/processor_factories.h"
#include "simulators/session/session_utilities.h"
#include "simulators/session/sim_cmd_handler_factory.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Each log line reaches a pipe or file as it is written, not when the buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return guarded_main([&] {
        // MIPS cores with classic EJTAG talk through the EJTAG transports; the program links
        // the register tables that their debug engine names registers with.
        register_ejtag_transports();
        // Release-6 clusters talk through their debug unit.
        register_dbu_transports();
        // The cores on those transports are the MIPS core models.
        register_mips_core_models();
        // Korva 2.1, Zib and Pyrn 1.2 cores on the chain are the Korva core models.
        korva::register_korva_core_models();
        // Jov cores of Quv systems are the Quv core model.
        quv::register_quv_core_model();
        sd::local publisher;
        // Simulator sessions reach their simulator through the comms kind that "sim" names and
        // find each target's processor through the processor factories.
        const simulator::processor_factory_list processors = simulator::make_processor_factories();
        simulator::all_comms_factory comms;
        simulator::sim_cmd_handler_factory simulator(processors, comms,
                                                     simulator::create_session_utilities);
        probe_cmd_handler_factory probe;
        composite_factory factory(simulator, probe);
        return run_server(factory, argc, argv, &publisher);
    });
}
