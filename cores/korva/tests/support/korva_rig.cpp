/*
 * Builds the test stack from the bottom up: core model, chain, TAP, adaptor and chain-table row,
 * then the comms, ports, register context and execution model that refer to them. The two front
 * ends differ just in the TAP; the layers above are built the same way for both. Tests reach the
 * model through the chain's lock, because the server's thread may be clocking it.
 */
#include "cores/korva/tests/support/korva_rig.h"

#include "cores/access/target_comms_korva.h"
#include "jtag/tap/socket_tap.h"
#include "jtag/tap/tap_adaptor.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/model_tap.h"

#include <utility>
#include <vector>

namespace korva_test {

std::string name_of(front_end f) {
    // gtest uses this as a test name suffix, which allows letters, digits and underscores but no
    // spaces or dashes.
    return f == front_end::socket ? "socket_tap" : "model_tap";
}

korva_rig::korva_rig(const rig_options& o) : options(o) {
    xq_testing::korva_port_config config;
    config.threads = o.threads;
    config.memory[0x10000] = 0;
    model = std::make_shared<xq_testing::korva_port_model>(config);
    model->set_core_status(0, 3);
    chain = std::make_shared<xq_testing::chain_model>(
        std::vector<std::shared_ptr<xq_testing::device>>{model});
    std::shared_ptr<tap> raw;
    if (o.via == front_end::socket) {
        server = std::make_unique<xq_testing::chain_server>(chain,
                                                            xq_testing::chain_protocol::socket_tap);
        // The server is started before the TAP is made, since the TAP's address is built from the
        // server's port.
        server->start();
        auto s = std::make_shared<socket_tap>("127.0.0.1:" + std::to_string(server->port()));
        // Has to agree with row.ir_length below: one device with a 4-bit instruction register.
        s->set_ir_lengths({4});
        raw = s;
    } else {
        raw = std::make_shared<xq_testing::model_tap>(chain);
    }
    jtag = std::make_shared<zel_slow_tap_adaptor>(raw);

    tdd::soc row;
    row.ir_length = 4;
    row.tap_type = tdd::tap_types::zel;
    row.core_count = 1;
    row.j_zel_status = 5;
    row.j_zel_control = 6;
    auto core = std::make_shared<tdd::korva_core>(tdd::core_kinds::korva_zov);
    core->j_zel = 2;
    core->j_zel_f = o.fast_select ? 3 : tdd::not_given;
    core->j_zel_m = 4;
    core->extra_poll_on_read = 1;
    core->corereg_arbitrate = o.negotiate_lock2 ? 1 : 0;
    core->corereg_interlock = o.use_interlock ? 1 : 0;
    core->thread_type.assign(o.threads, o.thread_code);
    core->fpu_type = o.fpu ? 1 : 0;
    core->trace_version = o.trace ? 1 : 0;
    // Pads the list to four slots after the threads in use: two threads give {code, code, none,
    // none}. More than four would be cut off here.
    core->thread_type.resize(4, korva::thread_code::none);
    row.cores.push_back(core);
    // The row is copied into the table, so it has to be complete by this point.
    table.rows.push_back(row);
    description = korva::description_of(*core);

    comms = std::make_unique<target_comms_korva>(0, 0, nullptr, jtag, &table);
    port = std::make_unique<korva::korva_debug_port>(*comms, description, 0, 0, &clock);
    mcm_port = std::make_unique<korva::mcm>(*port, 0, 0);
    memory = std::make_unique<korva::port_register_memory>(*port);
    context = std::make_unique<korva::context_korva>(description, *port, *memory, 0, 0);
    execution = std::make_unique<korva::execution_korva>(
        hooks, *context, *port, static_cast<std::uint16_t>(description.thread_count()), 0, 0);
}

korva_rig::~korva_rig() {
    // Users go before what they use: execution before the context it refers to, and the comms and
    // adaptor before the server stops, so the far end of the socket is still there while they are
    // torn down.
    execution.reset();
    context.reset();
    comms.reset();
    jtag.reset();
    if (server) {
        server->stop();
    }
}

std::unique_lock<std::recursive_mutex> korva_rig::lock() const {
    // The mutex is recursive, so a thread that already holds the lock can call inspect() without
    // blocking itself.
    return chain->lock();
}

void korva_rig::set_power(bool on) {
    chain->set_line(xq_testing::chain_line::target_power, on);
}

} // namespace korva_test
