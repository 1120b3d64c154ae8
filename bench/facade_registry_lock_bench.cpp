// Cost of the registry lock every facade entry point takes, with 0, 1 and 8 probes registered
// (each registered probe adds its cross-process file lock), beside a plain recursive mutex, the
// share of the lock that serialises the threads of one process. Compare the per-iteration times
// of one run: registry_lock/0 against recursive_mutex_peer shows the holder's own cost,
// registry_lock/1 and /8 what each probe's lock adds.

#include "bench/scratch_directory.h"
#include "debug/comms/comms_factory.h"
#include "debug/comms/probe_description.h"
#include "debug/facade/vorn.h"
#include "debug/registry/global_target.h"
#include "debug/tests/support/model_comms.h"
#include "foundation/log/logger.h"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <mutex>
#include <string>

namespace {

void registry_lock(benchmark::State& state) {
    const int probes = static_cast<int>(state.range(0));
    xq_bench::scratch_directory locks("facade-lock-bench");
    comms_factory::ScopedMaker maker(
        comms_factory::probe_protocol_key, [](zel::logger&, const CommsNotifier& notify) {
            return CommsPtr(boost::make_shared<xq_test::model_comms>(notify));
        });
    CVORN facade;
    facade.registry().SetLockDirectory(locks.path() + "/");
    zel::null_progress quiet;
    for (int i = 0; i < probes; ++i) {
        // A probe without SoCs: the lock only cares that it is registered.
        const ProbeDescription description(
            VrellSerialNum(VrellSerialNum::XqSim, "bench" + std::to_string(i)), "tcp", {});
        facade.ConnectTargets(description, quiet);
    }
    if (static_cast<int>(facade.GetConnectedProbes().size()) != probes) {
        state.SkipWithError("the probes were not registered");
        return;
    }
    for (auto _ : state) {
        VornLockHolder lock = facade.LockRegistry();
        benchmark::DoNotOptimize(lock.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(registry_lock)->Arg(0)->Arg(1)->Arg(8);

void recursive_mutex_peer(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        benchmark::DoNotOptimize(&mutex);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(recursive_mutex_peer);

} // namespace
