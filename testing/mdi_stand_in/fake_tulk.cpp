// The stand-in simulator process: listens on IMPERAS_MDI_PORT of the loopback address, prints the
// readiness text and serves the stand-in MDI library's calls, one connection after another.
//
// FAKE_TULK_CORES: devices as name:threads:isa:endian, "," between cores (default
// "mips0:2:32:little"); a core of two threads gives the devices <name>_vpe0 and <name>_vpe1.
// FAKE_TULK_MODE: "exit:N" exits with status N before it is ready, "silent" never tells that it
// is ready, "long" does the same after 1100 characters without a line end; otherwise it serves.
// FAKE_TULK_SHOW: names of variables, "," between, whose values it prints at start as
// "show NAME=VALUE".
// FAKE_TULK_STATE: a file that, after each request, holds this process's id and the state of the
// first device's simulated target (with a program; the eight words of RAM from 0x80080000 among
// it).
// FAKE_TULK_OUTLIVE_SERVER: when set, it does not end once the server that started it has gone
// (by default it does, so that a server that fails to stop it leaves nothing behind), as a real
// simulator would not; a test then sees whether the server ended it.
//
// FAKE_TULK_PROGRAM (FAKE_TULK_PROGRAM64 for MIPS64 cores): an ELF image that each core of that
// width runs on a simulated MIPS target (testing/sim_mips_target), its devices the target's
// threads: the resources are the target's (memory, registers, PC, CP0, ...; 41 the slot state),
// runs, stops, steps and resets are the target's, breakpoints are its code hooks, and an SDBBP
// the program executes enters debug mode at the debug exception vector as on a MIPS core.
//
// Otherwise each device has its own registers per resource; memory (physical and kernel-segment
// virtual addresses alike) is shared by the devices of a core. A run goes to the lowest breakpoint
// at or after the program counter and stops there (status 6, the breakpoint's id); without one it
// runs until stopped. A step advances the program counter by 4. A suspended device ignores runs.

#include "testing/mdi_stand_in/wire.h"
#include "testing/sim_mips_target/sim_mips_target.h"
#include "testing/stand_in_state/stand_in_state.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mdi_stand_in;

struct device {
    std::string name;
    std::string isa;
    std::string endian;
    std::size_t core;
    std::map<std::uint64_t, std::map<std::uint64_t, std::uint8_t>> registers; // resource, byte
    std::uint32_t status = 1;                                                 // not running
    std::uint32_t information = 0;
    // Suspended devices keep still while the others run.
    bool suspended = false;
    // The simulated target of the core, and the device's thread of it (with a program).
    std::shared_ptr<xq_testing::sim_mips_target> target;
    std::uint32_t thread = 0;
};

struct simulator {
    std::vector<device> devices;
    std::vector<std::map<std::uint64_t, std::uint8_t>> memory; // per core
    std::map<std::uint32_t, std::uint64_t> breakpoints;        // id, address
    std::uint32_t next_id = 1;
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

simulator make_simulator(const char* cores) {
    simulator sim;
    for (const auto& core : split(cores != nullptr ? cores : "mips0:2:32:little", ',')) {
        auto f = split(core, ':');
        f.resize(4);
        const int threads = f[1].empty() ? 1 : std::atoi(f[1].c_str());
        const bool wide = f[2] == "64";
        const char* program = std::getenv(wide ? "FAKE_TULK_PROGRAM64" : "FAKE_TULK_PROGRAM");
        std::shared_ptr<xq_testing::sim_mips_target> target;
        if (program != nullptr && *program != 0) {
            xq_testing::sim_mips_target_options o;
            o.mips64 = wide;
            o.big_endian = f[3] == "big";
            o.program = program;
            o.threads = static_cast<std::uint32_t>(threads);
            o.fprs = true;
            o.sdbbp_enters_debug_mode = true;
            target = std::make_shared<xq_testing::sim_mips_target>(o);
        }
        for (int t = 0; t < threads; ++t) {
            device d;
            d.name = f[0] + "_vpe" + std::to_string(t);
            d.isa = f[2] == "64" ? "MIPS64" : "MIPS32";
            d.endian = f[3].empty() ? "little" : f[3];
            d.core = sim.memory.size();
            d.target = target;
            d.thread = static_cast<std::uint32_t>(t);
            sim.devices.push_back(d);
        }
        sim.memory.emplace_back();
    }
    return sim;
}

bool memory_like(std::uint32_t resource) {
    return resource == 20 || resource == 21 || resource == 24 || resource == 25 || resource == 26 ||
           (resource & 0x1000) != 0;
}

// Kernel segments map onto physical addresses.
std::uint64_t physical(std::uint32_t resource, std::uint64_t address) {
    if (resource == 24) {
        return address;
    }
    return address & 0x1FFFFFFFu;
}

std::map<std::uint64_t, std::uint8_t>& store(simulator& sim, device& d, std::uint32_t resource) {
    return memory_like(resource) ? sim.memory[d.core] : d.registers[resource];
}

std::uint64_t pc_of(device& d) {
    std::uint64_t pc = 0;
    auto& r = d.registers[2];
    for (int i = 0; i < 8; ++i) {
        pc |= std::uint64_t(r[static_cast<std::uint64_t>(i)]) << (8 * i);
    }
    return pc;
}

void set_pc(device& d, std::uint64_t pc) {
    auto& r = d.registers[2];
    for (int i = 0; i < 8; ++i) {
        r[static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(pc >> (8 * i));
    }
}

constexpr std::int32_t mdi_failure = -1;
constexpr std::int32_t mdi_bad_resource = -3;
constexpr std::int32_t mdi_no_breakpoint = -16;
constexpr std::uint32_t slot_state = 41;
constexpr std::uint32_t status_breakpoint = 6;

// Where a memory-like access lands on the simulated target: physical addresses through kseg1.
std::uint64_t target_address(std::uint32_t resource, std::uint64_t offset) {
    return resource == 24 ? (0xFFFFFFFFA0000000u | (offset & 0x1FFFFFFFu)) : offset;
}

// One request for a device backed by a simulated target.
void serve_target(const request_header& q, const std::string& in, device& d, reply_header& r,
                  std::string& out) {
    xq_testing::sim_mips_target& t = *d.target;
    const bool wide = t.options().mips64;
    try {
        switch (q.op) {
        case op_read:
        case op_write: {
            const bool memory = memory_like(q.a);
            const std::uint64_t size = q.b;
            const std::uint64_t bytes = size == 0 ? q.c : size * q.c;
            if (q.op == op_write && in.size() != bytes) {
                r.result = mdi_failure;
                break;
            }
            if (q.a == slot_state) {
                std::uint32_t flag = 0;
                t.control(d.thread, xq_testing::sim_mips_target::command_thread_flag, 1, &flag);
                out.assign(reinterpret_cast<const char*>(&flag), sizeof flag);
                out.resize(bytes);
                break;
            }
            const auto resource = static_cast<std::uint8_t>(q.a == 24 ? 25 : q.a);
            if (q.a > 0xFF || !t.has_resource(resource)) {
                r.result = mdi_bad_resource;
                break;
            }
            const std::uint64_t start = memory ? target_address(q.a, q.offset) : q.offset * size;
            if (q.op == op_write) {
                t.write(d.thread, resource, start, bytes,
                        reinterpret_cast<const std::uint8_t*>(in.data()), wide || q.a == 24);
                break;
            }
            out.resize(bytes);
            t.read(d.thread, resource, start, bytes, reinterpret_cast<std::uint8_t*>(&out[0]),
                   wide || q.a == 24);
            break;
        }
        case op_run_mode:
            d.suspended = q.a != 0;
            break;
        case op_execute:
            if (!d.suspended) {
                t.run();
            }
            break;
        case op_stop:
            t.halt();
            break;
        case op_step:
            for (std::uint32_t n = 0; n < (q.a == 0 ? 1 : q.a); ++n) {
                t.step();
            }
            break;
        case op_reset:
            t.reset();
            break;
        case op_run_state: {
            const xq_testing::sim_mips_target::run_report report = t.run_state();
            r.v1 = report.state;
            r.v2 = report.state == status_breakpoint ? report.breakpoint : report.detail;
            break;
        }
        case op_set_bp:
            r.v1 = t.set_breakpoint(q.offset);
            break;
        case op_clear_bp:
            r.result = t.clear_breakpoint(q.a) ? 0 : mdi_no_breakpoint;
            break;
        default:
            r.result = -27;
        }
    } catch (const xq_testing::sim_target_error& e) {
        r.result = e.what_kind() == xq_testing::sim_target_error::kind::bad_type ? mdi_bad_resource
                                                                                 : mdi_failure;
        out.clear();
    }
}

void serve(int fd, simulator& sim) {
    request_header q{};
    while (receive_all(fd, &q, sizeof q)) {
        std::string in(q.length, '\0');
        if (q.length > 0 && !receive_all(fd, &in[0], q.length)) {
            return;
        }
        reply_header r{};
        std::string out;
        device* d = q.device < sim.devices.size() ? &sim.devices[q.device] : nullptr;
        if (q.op != op_describe && d == nullptr) {
            r.result = -2;
        } else if (q.op != op_describe && d->target) {
            serve_target(q, in, *d, r, out);
        } else {
            switch (q.op) {
            case op_describe:
                for (const auto& each : sim.devices) {
                    out +=
                        (out.empty() ? "" : ";") + each.name + "," + each.isa + "," + each.endian;
                }
                break;
            case op_read: {
                auto& s = store(sim, *d, q.a);
                const std::uint64_t size = q.b == 0 ? 1 : q.b;
                const std::uint64_t bytes = size * q.c;
                const std::uint64_t base =
                    memory_like(q.a) ? physical(q.a, q.offset) : q.offset * size;
                out.resize(bytes);
                for (std::uint64_t i = 0; i < bytes; ++i) {
                    const auto found = s.find(base + i);
                    out[i] = static_cast<char>(found == s.end() ? 0 : found->second);
                }
                if (q.a == 2 && !memory_like(q.a)) {
                    const std::uint64_t pc = pc_of(*d);
                    std::memcpy(&out[0], &pc, std::min<std::uint64_t>(bytes, 8));
                }
                break;
            }
            case op_write: {
                auto& s = store(sim, *d, q.a);
                const std::uint64_t size = q.b == 0 ? 1 : q.b;
                const std::uint64_t base =
                    memory_like(q.a) ? physical(q.a, q.offset) : q.offset * size;
                for (std::uint64_t i = 0; i < in.size(); ++i) {
                    s[base + i] = static_cast<std::uint8_t>(in[i]);
                }
                break;
            }
            case op_run_mode:
                d->suspended = q.a != 0;
                break;
            case op_execute: {
                if (d->suspended) {
                    break;
                }
                const std::uint64_t pc = pc_of(*d);
                std::uint32_t hit = 0;
                std::uint64_t at = ~0ull;
                for (const auto& b : sim.breakpoints) {
                    if (b.second >= pc && b.second < at) {
                        at = b.second;
                        hit = b.first;
                    }
                }
                if (hit != 0) {
                    set_pc(*d, at);
                    d->status = 6;
                    d->information = hit;
                } else {
                    d->status = 2;
                }
                break;
            }
            case op_stop:
                d->status = 1;
                break;
            case op_step:
                set_pc(*d, pc_of(*d) + 4ull * (q.a == 0 ? 1 : q.a));
                d->status = 1;
                break;
            case op_reset:
                set_pc(*d, 0xBFC00000u);
                d->status = 1;
                break;
            case op_run_state:
                r.v1 = d->status;
                r.v2 = d->information;
                break;
            case op_set_bp:
                r.v1 = sim.next_id++;
                sim.breakpoints[r.v1] = q.offset;
                break;
            case op_clear_bp:
                r.result = sim.breakpoints.erase(q.a) == 1 ? 0 : -16;
                break;
            default:
                r.result = -27;
            }
        }
        if (!sim.devices.empty() && sim.devices.front().target) {
            static const char* const state_file = std::getenv("FAKE_TULK_STATE");
            if (state_file != nullptr) {
                stand_in_state::write(
                    state_file, "process=" + std::to_string(::getpid()) + "\n" +
                                    sim.devices.front().target->state_text(0xFFFFFFFF80080000u, 8));
            }
        }
        r.length = static_cast<std::uint32_t>(out.size());
        if (!send_all(fd, &r, sizeof r) || !send_all(fd, out.data(), out.size())) {
            return;
        }
    }
}

} // namespace

int main() {
    const char* mode = std::getenv("FAKE_TULK_MODE");
    const std::string m = mode != nullptr ? mode : "";
    std::printf("Stand-in simulator starting\n");
    if (const char* show = std::getenv("FAKE_TULK_SHOW")) {
        for (const auto& name : split(show, ',')) {
            const char* value = std::getenv(name.c_str());
            std::printf("show %s=%s\n", name.c_str(), value != nullptr ? value : "<unset>");
        }
    }
    if (m == "long") {
        std::printf("%s", std::string(1100, 'x').c_str());
    }
    std::fflush(stdout);
    if (m.compare(0, 5, "exit:") == 0) {
        return std::atoi(m.c_str() + 5);
    }
    const char* port = std::getenv("IMPERAS_MDI_PORT");
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port != nullptr ? std::atoi(port) : 0));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        std::perror("listen");
        return 2;
    }
    const bool outlives_server = std::getenv("FAKE_TULK_OUTLIVE_SERVER") != nullptr;
    const pid_t parent = ::getppid();
    const auto server_gone = [&] { return !outlives_server && ::getppid() != parent; };
    if (m == "silent" || m == "long") {
        while (!server_gone()) {
            ::poll(nullptr, 0, 200);
        }
        return 0;
    }
    simulator sim = make_simulator(std::getenv("FAKE_TULK_CORES"));
    std::printf("Info (GDBT_WAIT) waiting for a debugger\n");
    std::fflush(stdout);
    // A server that ends without stopping its simulator leaves no stand-in behind.
    for (;;) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 200) == 0) {
            if (server_gone()) {
                return 0;
            }
            continue;
        }
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            return 0;
        }
        send_at_once(fd);
        std::printf("Debugger connected\n");
        std::fflush(stdout);
        serve(fd, sim);
        ::close(fd);
    }
}
