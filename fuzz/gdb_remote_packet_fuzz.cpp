// The GDB remote protocol's packets as a server may send them: the received bytes are taken
// packet by packet until nothing complete is left, and each payload taken is framed again and
// must come back unchanged. Seeds: replies of Debian's gdbserver (features, a stop, registers
// with run-length runs, a library list, an unknown object).

#include "debug/comms/gdb_remote_packets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string received(reinterpret_cast<const char*>(data), size);
    // Each call takes bytes off the front, or all of them; the bound is never reached.
    for (std::size_t calls = 0; calls <= size + 1; ++calls) {
        std::string payload;
        const gdb_remote::Unframed result = gdb_remote::TakePacket(received, payload);
        if (result == gdb_remote::Unframed::incomplete)
            return 0;
        if (result == gdb_remote::Unframed::packet) {
            if (payload.size() > gdb_remote::kMaxPacket)
                std::abort();
            std::string framed = gdb_remote::Frame(payload);
            std::string again;
            if (gdb_remote::TakePacket(framed, again) != gdb_remote::Unframed::packet ||
                again != payload || !framed.empty())
                std::abort();
        }
    }
    std::abort();
}
