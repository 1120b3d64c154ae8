// The MIPS thread's profiler target on the real XQ-sim serving the simulated board: PC sampling
// started and stopped through the target reaches the probe, whose sampling settings a client of
// its own reads back; a core without PC sampling refuses the start and leaves the probe as it was.

#include "debug/facade/vorn.h"
#include "debug/facade/vorn_profiler_interface.h"
#include "protocol/client/client_interface.h"
#include "testing/facade_peer/facade_board_runs.h"
#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class FacadeProfilerTargetTest : public ::testing::Test, protected facade_board::served_board_runs {
protected:
    void Start(const std::string& tapOptions) {
        if (!facade_board::programs_available() || !xq_sim_probe::available()) {
            GTEST_FAIL() << "XQ-sim, the board or the MIPS cross tools are not built here";
        }
        start_with(true, "profiler", facade_board::program(true), tapOptions);
    }
    void TearDown() override { finish(HasFailure()); }

    VrellSerialNum Probe() const { return xq_sim_probe::served_probe::identifier(); }

    STPID Connect() {
        facade_board::scan_answers ui(1);
        const std::vector<STPIDCore> targets =
            facade_board::connect_probe(facade, Probe(), server->options(), ui);
        if (targets.empty()) {
            throw std::runtime_error("no target registered");
        }
        return facade_board::first_thread(targets.at(0));
    }

    // The probe's sampling duration and thread mask, read by a client of its own.
    std::vector<std::uint64_t> ProbeSampling() {
        std::unique_ptr<Nail::Interface> client(Nail::CreateInterface());
        std::unique_ptr<Nail::IDevice> device =
            client->ConnectDevice(nullptr, Probe(), server->options());
        if (!device) {
            throw std::runtime_error("the client did not connect to XQ-sim");
        }
        const Nail::TargetSelector core(0, 0);
        return {device->ReadSetting(core, "sampling duration").to_uint64(),
                device->ReadSetting(core, "sampling threads").to_uint64()};
    }

    static ProfileControlRequest Request(bool enable, std::uint32_t first, std::uint32_t second) {
        ProfileControlRequest request;
        request.enable = enable;
        request.type = eProfileStatistical;
        request.first = first;
        request.second = second;
        return request;
    }
};

TEST_F(FacadeProfilerTargetTest, sampling_starts_and_stops_on_the_probe) {
    Start(",pcsample");
    const STPID thread = Connect();
    CVornProfilerInterface* profiler = facade.threadView.GetRealTimeTrace(thread);
    EXPECT_EQ(profiler->GetName(), "Statistical Profiler");
    EXPECT_EQ(profiler->GetSupportedTypes().Types(),
              std::vector<eTypeOfProfile>{eProfileStatistical});
    EXPECT_EQ(ProbeSampling(), (std::vector<std::uint64_t>{0, 0}));
    std::uint32_t error = 99;
    EXPECT_TRUE(profiler->Control(Request(true, 7, 1), error));
    EXPECT_EQ(error, 99u);
    EXPECT_EQ(ProbeSampling(), (std::vector<std::uint64_t>{7, 1}));
    // Stopping hands duration 0 to the probe whatever the request's first word holds.
    EXPECT_TRUE(profiler->Control(Request(false, 7, 1), error));
    EXPECT_EQ(ProbeSampling(), (std::vector<std::uint64_t>{0, 1}));
    // Real-time trace is no control of this target, and the probe is left alone.
    ProfileControlRequest trace = Request(true, 5, 1);
    trace.type = eProfileKorvaTraceMechanism;
    EXPECT_FALSE(profiler->Control(trace, error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(ProbeSampling(), (std::vector<std::uint64_t>{0, 1}));
}

TEST_F(FacadeProfilerTargetTest, a_core_without_pc_sampling_refuses_the_start) {
    Start("");
    const STPID thread = Connect();
    CVornProfilerInterface* profiler = facade.threadView.GetRealTimeTrace(thread);
    std::uint32_t error = 0;
    EXPECT_FALSE(profiler->Control(Request(true, 7, 1), error));
    EXPECT_EQ(error, 1u);
    EXPECT_FALSE(profiler->Control(Request(false, 7, 1), error));
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(ProbeSampling(), (std::vector<std::uint64_t>{0, 0}));
}

} // namespace
