#pragma once

// A Korva core served to the facade for the profilers' tests: XQ-sim serves a chain model of
// this process (a Korva 2.1 or a Zib core with four hardware threads behind its debug port, on
// the socket TAP), the facade connects it through the probe's comms, and the tests read every
// effect back from the core model's own state: its trace registers, its counter words and the
// log of what its transfer ports were given.

#include "debug/facade/vorn.h"
#include "debug/profilers/korva_ip_profiler_targets.h"
#include "debug/threads/korva/korva_ip_thread.h"
#include "debug/threads/korva/korva_thread_models.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace xq_testing {
// What a failed comparison of the transfer log shows.
inline void PrintTo(const korva_core_model::transfer_access& written, std::ostream* out) {
    *out << (written.request ? "request 0x" : "data 0x") << std::hex << written.value << std::dec;
}
} // namespace xq_testing

namespace korva_chain_session {

using xq_testing::korva_core_model;
using access = korva_core_model::transfer_access;
namespace tt = xq_testing::korva_trace_register;

// The probe's user and the name the served XQ-sim publishes.
inline const char* const server_user = "probe-tester";
inline const char* const host_identity = "probe-tester@localhost";

class korva_models {
public:
    korva_models() {
        thread_models::RegisterKorvaModels();
        korva_profiler_targets::InstallTargets();
    }
};

// A core with four general threads, clocked, out of reset, its threads stopped at a counting
// loop; the core is named by its plug-and-play identity.
inline std::string KorvaTap(unsigned pnp) {
    return "korva,pnp=" + std::to_string(pnp) +
           ",threads=4,corestatus=3,cap=0:12,cap=1:12,cap=2:12,cap=3:12,"
           "mem=0x0:0xA1000001,mem=0x4:0xA300FFFF";
}

// The counter words the tests preset: address and value.
inline const std::uint32_t counter_presets[][2] = {
    {0x0480FFE0, 0x30000123}, {0x0480FFE8, 0x80000456}, {0x04830150, 0x0000ABCD},
    {0x04830158, 0xF0001000}, {0x0480FFD0, 0x00000001}, {0x0480FFD8, 0xFFFFFFFF},
};
// The header lines of a core holding the patterns and the counter presets.
inline const char* const preset_header = "VERSION_NO = 0x00010000\n"
                                         "GTEXEC     = 0xc0de0045\n"
                                         "PERF_CNT_0 = 0x30000123\n"
                                         "PERF_ICORE_0 = 0x00000001\n"
                                         "PERF_CHANNEL_0 = 0x0000abcd\n"
                                         "PERF_CNT_1 = 0x80000456\n"
                                         "PERF_ICORE_1 = 0xffffffff\n"
                                         "PERF_CHANNEL_1 = 0xf0001000\n"
                                         "TTCTRL_T0  = 0xc0de0015\n"
                                         "TTEXEC_T0  = 0xc0de0005\n"
                                         "TTCTRL_T1\t= 0xc0de0115\n"
                                         "TTEXEC_T1\t= 0xc0de0105\n"
                                         "TTCTRL_T2\t= 0xc0de0215\n"
                                         "TTEXEC_T2\t= 0xc0de0205\n"
                                         "TTCTRL_T3\t= 0xc0de0315\n"
                                         "TTEXEC_T3\t= 0xc0de0305\n";

// The cores served: a Korva 2.1 (plug-and-play 4) and a Zib (5).
struct Core {
    const char* name;
    unsigned pnp;
};
inline const Core cores[] = {{"korva_2_1", 4}, {"zib", 5}};

class KorvaChainSession : public ::testing::TestWithParam<Core> {
protected:
    void SetUp() override {
        if (xq_sim_programs::xq_sim_file() == nullptr) {
            GTEST_FAIL() << "XQ-sim is not built here";
        }
        port_ = std::make_shared<xq_testing::korva_port_model>(
            xq_testing::parse_korva_port_description(Tap()));
        chain_ = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{port_});
        served_ = std::make_unique<xq_testing::chain_server>(
            chain_, xq_testing::chain_protocol::socket_tap);
        served_->start();
        StartServer();
        BeforeConnect();
        facade_.registry().SetLockDirectory(scratch_.path());
        facade_.EnableAllMemory(Probe());
        facade_.AddLogger(log_);
        const std::vector<STPIDCore> targets =
            facade_board::connect_probe(facade_, Probe(), Options(), log_);
        ASSERT_EQ(targets.size(), 1u) << log_.text();
        id_ = facade_board::first_thread(targets.at(0));
        bool newlyConnected = false;
        ASSERT_TRUE(facade_.threadView.ConnectThread(id_, newlyConnected)) << log_.text();
        thread_ = facade_.threadView.LockThread(id_).Acquire().object;
        ASSERT_NE(dynamic_cast<CThreadKorvaIP*>(thread_), nullptr);
        ClearLog();
    }

    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "The facade's log:\n" << log_.text();
        }
        facade_.RemoveLogger(log_);
    }

    // The core's description; a suite adds its own items to the cores'.
    virtual std::string Tap() const { return KorvaTap(GetParam().pnp); }
    // Runs once XQ-sim listens, before the facade connects (to put a peer in between).
    virtual void BeforeConnect() {}
    // The port the facade connects to: XQ-sim's, unless a suite puts a peer in between.
    virtual std::string ClientPort() const { return listening_; }

    static VrellSerialNum Probe() { return VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"); }
    Nail::OptionMap Options() const {
        return xq_sim_programs::loopback_client_options(ClientPort(), host_identity);
    }

    void StartServer() {
        const std::string name = "register port " + std::to_string(::getpid());
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name << "]\nsim=sockettap:127.0.0.1:" << served_->port()
                           << "\ndisconnect-latency=infinite\n"
                           << xq_sim_programs::settled_chain;
        server_ = std::make_unique<test_support::peer_program>(
            ipc::process::argument_list{xq_sim_programs::xq_sim_file(), "-ini=" + ini,
                                        "-name=" + name},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(
                {std::string("USER=") + server_user, "HOME=" + scratch_.path(),
                 "ZELKIN_USER_CONFIG=" + scratch_.path()},
                {"LOGNAME"})));
        listening_ = server_->wait_for("Listening on port ");
        ASSERT_FALSE(listening_.empty()) << "XQ-sim did not start";
    }

    // The core model, held under the chain's lock while f runs.
    template <class F>
    auto WithCore(F f) {
        const auto held = chain_->lock();
        return f(port_->core());
    }
    void ClearLog() {
        WithCore([](korva_core_model& core) {
            core.transfer_writes.clear();
            core.request_reads = 0;
            return 0;
        });
    }
    std::vector<access> Writes() {
        return WithCore([](korva_core_model& core) { return core.transfer_writes; });
    }
    std::size_t RequestReads() {
        return WithCore([](korva_core_model& core) { return core.request_reads; });
    }
    std::uint32_t TraceRegister(unsigned t, std::uint32_t index) {
        return WithCore([&](korva_core_model& core) { return core.trace_register(t, index); });
    }
    void SetTraceRegister(unsigned t, std::uint32_t index, std::uint32_t value) {
        WithCore([&](korva_core_model& core) {
            core.set_trace_register(t, index, value);
            return 0;
        });
    }
    // A value of each thread's register that tells them apart.
    static std::uint32_t Pattern(unsigned t, std::uint32_t index) {
        return 0xC0DE0000u | t << 8 | index << 4 | 0x5u;
    }
    void PresetCounters() {
        WithCore([](korva_core_model& core) {
            for (const auto& counter : counter_presets) {
                core.set_counter(counter[0], counter[1]);
            }
            return 0;
        });
    }
    void FillTraceRegisters() {
        for (unsigned t = 0; t < 4; ++t) {
            for (std::uint32_t index = 0; index < tt::count; ++index) {
                SetTraceRegister(t, index, Pattern(t, index));
            }
        }
    }

    test_support::scratch_directory scratch_;
    std::shared_ptr<xq_testing::korva_port_model> port_;
    std::shared_ptr<xq_testing::chain_model> chain_;
    std::unique_ptr<xq_testing::chain_server> served_;
    std::unique_ptr<test_support::peer_program> server_;
    std::string listening_;
    korva_models models_;
    CVORN facade_;
    facade_board::scan_answers log_;
    STPID id_;
    CGenericThread* thread_ = nullptr;
};

} // namespace korva_chain_session
