// The Korva trace collector capturing the trace probe stand-in's live stream at its fastest (the
// whole trace waiting in channel 4 when the stream starts), beside a plain loop that reads
// channel 4 through the same protocol client into a file, a chunk of 1024 bytes at a time, in the
// same run. The stand-in runs as its own program on the loopback address; each round starts the
// stream again, and both files are checked against the encoder's trace. The rates are the
// medians of the rounds; goal: the collector reaches at least 90% of the plain loop's rate.

#include "debug/profilers/korva_trace_data_collector.h"
#include "debug/profilers/tests/support/probe_device_comms.h"
#include "debug/profilers/tests/support/trace_probe_connection.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/log/logger.h"
#include "protocol/client/udp_transport.h"
#include "scratch_directory.h"
#include "testing/fake_udp_probe/fake_trace_probe.h"
#include "testing/fake_udp_probe/fake_udp_probe.h"
#include "testing/fake_udp_probe/fake_udp_probe_process.h"

#include <boost/make_shared.hpp>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

const Nail::TargetSelector core(0, 0, 0, -1);

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
}

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The stream ends, and starts again with the whole trace waiting in channel 4.
void RestartStream(Nail::IDevice& device) {
    device.WriteTraceConfig({0, 0, 4, 0, 0, 0});
    device.WriteTraceConfig({1, 0, 4, 1, 0, 0});
}

double PlainLoop(Nail::IDevice& device, const std::string& path, std::size_t size) {
    RestartStream(device);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    Bytes block(1024);
    std::size_t total = 0;
    const auto start = clock_type::now();
    while (total < size) {
        const std::uint32_t got = device.ReadChannel(core, 4, 1024, block.data(), 0, nullptr);
        file.write(reinterpret_cast<const char*>(block.data()), got);
        total += got;
    }
    file.flush();
    const double seconds = SecondsSince(start);
    if (!file || total != size) {
        Fail("the plain loop's file is short");
    }
    return seconds;
}

double Collector(Nail::IDevice& device, const std::string& path, std::size_t size) {
    auto comms = boost::make_shared<xq_test::probe_device_comms>(device);
    xq_test::model_thread thread(comms);
    const LockedRef<CGenericThread> locked(
        &thread, [] { return VornLockHolder(); }, nullptr);
    CKorvaTraceDataCollector collector(path,
                                       ChannelBasedAccess::DataCollectorFunctor(locked, false));
    collector.Start();
    RestartStream(device);
    const auto start = clock_type::now();
    collector.Resume();
    std::uint64_t count = 0;
    while (collector.GetStatus(count), count < size) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (SecondsSince(start) > 120) {
            Fail("the collector stalled at " + std::to_string(count) + " bytes");
        }
    }
    const double seconds = SecondsSince(start);
    collector.Stop();
    return seconds;
}

// The rounds take turns, so that both meet the same load on the machine; the median keeps a
// round that the scheduler sped up or held back from deciding the figure.
constexpr int kRounds = 7;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class QuietLogger : public zel::logger {
protected:
    void do_log(int, const std::string&, const std::string&) override {}
};

} // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{16} << 20;
    const char* program = argc > 2 ? argv[2] : XQ_FAKE_UDP_PROBE;
    xq_bench::scratch_directory scratch("korva-collector");
    const Bytes trace = xq_test::EncodedTrace(size);
    const std::string source = scratch.path() + "/source.raw";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(trace.data()),
               static_cast<std::streamsize>(trace.size()));

    const VrellSerialNum identifier =
        xq_test::TraceProbeIdentifier(xq_testing::TraceProbeKind::za_redad);
    const std::string macText = xq_testing::MacAddressText(identifier.MacAddress());
    xq_testing::FakeUdpProbeProcess probe(xq_testing::FakeUdpProbeProcess::LoopbackCommand(
        program,
        {"--mac", macText, "--session", "--trace-probe", "za-redad", "--trace-source", source}));
    // The probe's printed lines are drained, so that it never blocks on a full pipe.
    std::thread drain([&probe] {
        while (!probe.ReadLine().empty()) {
        }
    });

    ref_lock::table_place place;
    place.prefix = "com.zelkin.bench-" + std::to_string(::getpid());
    place.lock_directory = scratch.path();
    std::vector<double> plainTimes;
    std::vector<double> collectorTimes;
    {
        Nail::UDPTransport transport({}, probe.port());
        transport.SetUsagePlace(place);
        QuietLogger log;
        std::unique_ptr<Nail::IDevice> device =
            transport.ConnectDevice(identifier, log, xq_test::LoopbackConnectOptions());
        if (!device) {
            Fail("no device");
        }
        const std::string plainFile = scratch.path() + "/plain.raw";
        const std::string collectorFile = scratch.path() + "/collector.raw";
        for (int round = 0; round < kRounds; ++round) {
            plainTimes.push_back(PlainLoop(*device, plainFile, size));
            collectorTimes.push_back(Collector(*device, collectorFile, size));
        }
        if (xq_testing::ReadFileBytes(plainFile) !=
            xq_testing::FakeTraceProbe::ChannelOrder(xq_testing::TraceProbeKind::za_redad, trace)) {
            Fail("the plain loop's file is not the channel's bytes");
        }
        if (xq_testing::ReadFileBytes(collectorFile) != trace) {
            Fail("the collector's file is not the encoder's trace");
        }
    }
    // The probe ends; its output closes and the drain with it.
    ::kill(probe.pid(), SIGTERM);
    drain.join();
    ::shm_unlink(("/." + place.prefix + ".ref_lock." + Nail::UsageTableName() + ".shm").c_str());
    const double plain = Median(plainTimes);
    const double collected = Median(collectorTimes);
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("%.1f MB of trace from channel 4, the median of %d rounds\n", mb, kRounds);
    std::printf("rounds (s): plain");
    for (const double seconds : plainTimes) {
        std::printf(" %.3f", seconds);
    }
    std::printf(", collector");
    for (const double seconds : collectorTimes) {
        std::printf(" %.3f", seconds);
    }
    std::printf("\n");
    std::printf("plain loop: %.3f s, %.2f MB/s\n", plain, mb / plain);
    std::printf("collector:  %.3f s, %.2f MB/s\n", collected, mb / collected);
    std::printf("the collector reaches %.1f%% of the plain loop's rate (goal: at least 90%%)\n",
                100.0 * plain / collected);
    return 0;
}
