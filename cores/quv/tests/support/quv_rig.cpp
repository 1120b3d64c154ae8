#include "cores/quv/tests/support/quv_rig.h"

#include "cores/quv/quv_core.h"

#include "jtag/tap/socket_tap.h"
#include "jtag/tap/tap_adaptor.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"

#include <string>
#include <vector>

namespace quv_test {

quv_rig::quv_rig(std::uint32_t generation, std::uint32_t core_status) {
    system = std::make_shared<xq_testing::quv_system_model>(generation);
    port = std::make_shared<xq_testing::korva_port_model>();
    port->quv_system = system;
    port->set_core_status(0, core_status);
    chain = std::make_shared<xq_testing::chain_model>(
        std::vector<std::shared_ptr<xq_testing::device>>{port});
    server =
        std::make_unique<xq_testing::chain_server>(chain, xq_testing::chain_protocol::socket_tap);
    server->start();
    auto socket = std::make_shared<socket_tap>("127.0.0.1:" + std::to_string(server->port()));
    socket->set_ir_lengths({4});
    jtag = std::make_shared<zel_slow_tap_adaptor>(socket);

    tdd::soc row;
    row.ir_length = 4;
    row.tap_type = tdd::tap_types::zel;
    row.core_count = 1;
    row.j_zel_status = 5;
    row.j_zel_control = 6;
    auto core = std::make_shared<tdd::korva_core>(tdd::core_kinds::jov);
    core->j_zel = 2;
    core->j_zel_f = tdd::not_given;
    core->j_zel_m = 4;
    core->extra_poll_on_read = 1;
    row.cores.push_back(core);
    table.rows.push_back(row);
}

quv_rig::~quv_rig() {
    jtag.reset();
    stop_server();
}

void quv_rig::stop_server() {
    if (server) {
        server->stop();
    }
}

std::unique_lock<std::recursive_mutex> quv_rig::chain_lock() const {
    return chain->lock();
}

tdd::korva_core& quv_rig::descriptor() const {
    return static_cast<tdd::korva_core&>(*table.rows[0].cores[0]);
}

std::unique_ptr<quv::quv_core> make_core(quv_rig& rig) {
    quv::quv_core_setup setup;
    setup.jtag = rig.jtag;
    setup.table = &rig.table;
    setup.descriptor = &rig.descriptor();
    setup.clock = &rig.clock;
    setup.expected_id = xq_testing::default_korva_idcode;
    auto core = std::make_unique<quv::quv_core>(setup);
    core->on_connect_target(0);
    return core;
}

} // namespace quv_test
