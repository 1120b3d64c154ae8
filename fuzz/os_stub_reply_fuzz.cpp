// Replies of an OS stub as the exchange and the commands take them, and packets the stub sends
// on its own as the Linux comms take them. Byte 0 chooses what the rest is:
//   0  the reply to a request of the command in byte 1 (its sequence set to the request's when
//      byte 2 is odd), taken by every command that receives data;
//   1  the reply to a thread-list request, whose records the Linux comms bring into the table;
//   2  the reply to the OS information request;
//   3  packets the stub sent on its own, each a 20-byte header and the payload it announces.
// No reply is ever read past what arrived, no count exceeds what was asked, and a name never
// runs past its field. Seeds: replies of the stub stand-in (see the protocol test).

#include "debug/osaware/linux_comms.h"
#include "debug/osaware/os_stub_protocol.h"
#include "debug/tests/support/model_comms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

namespace stub = xq::debug::OSStubComms;

// Answers every request with the fuzzer's bytes, once.
class fuzz_transport : public stub::Transport {
public:
    fuzz_transport(std::vector<std::uint8_t> reply, bool matchSequence)
        : reply_(std::move(reply)), match_(matchSequence) {}

    bool Transact(const STPID&, const std::uint8_t* request, std::size_t, std::uint8_t* reply,
                  std::size_t capacity, std::size_t& received) override {
        received = 0;
        if (used_) {
            return false;
        }
        used_ = true;
        std::vector<std::uint8_t> answer = reply_;
        if (match_ && answer.size() >= 6) {
            answer[0] = request[0];
            answer[4] = request[4];
            answer[5] = request[5];
        }
        received = std::min(answer.size(), capacity);
        std::copy_n(answer.begin(), received, reply);
        return true;
    }
    void ResetTimeout(const STPIDCore&) override {}
    bool HasTimedOut(const STPIDCore&) override { return false; }

private:
    std::vector<std::uint8_t> reply_;
    bool match_;
    bool used_ = false;
};

STPID Core() {
    return STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::Linux, "fuzz"), 0, 0));
}

void Check(bool promise) {
    if (!promise) {
        std::abort();
    }
}

void Replies(std::uint8_t command, bool match, const std::vector<std::uint8_t>& reply) {
    const STPID id = Core();
    {
        fuzz_transport t(reply, match);
        std::vector<std::uint8_t> memory(4 * 300, 0xCC);
        std::uint32_t units = 0;
        stub::StubReadMemory(t, id, TargetAddress(0x1000, 1), 4, 300, memory.data(), units);
        Check(units <= 300);
    }
    {
        fuzz_transport t(reply, match);
        std::uint32_t a = 0, b = 0;
        stub::StubGetInfo(t, id, a, b);
    }
    {
        fuzz_transport t(reply, match);
        std::vector<std::uint8_t> object(64);
        std::uint32_t received = 0;
        stub::StubReadOSObject(t, id, command, object.data(), 64, received);
        Check(received <= 64);
    }
    {
        fuzz_transport t(reply, match);
        std::uint8_t registers[128];
        stub::StubReadRegisters(t, id, command, registers, sizeof registers);
    }
    {
        fuzz_transport t(reply, match);
        stub::StubGetVersion(t, id);
        fuzz_transport u(reply, match);
        stub::StubOpenFile(u, id, 0, "/tmp/file");
        fuzz_transport v(reply, match);
        stub::StubGetWord(v, id);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::vector<std::uint8_t> rest(data + 3, data + size);
    const bool match = (data[2] & 1) != 0;
    xq::debug::GetLinuxThreadTable().clear();
    switch (data[0] % 4) {
    case 0:
        Replies(data[1], match, rest);
        break;
    case 1: {
        fuzz_transport t(rest, match);
        std::vector<stub::ThreadRecord> records;
        if (stub::StubGetThreads(t, Core(), records)) {
            Check(records.size() <= stub::kMaxThreadRecords);
            for (const stub::ThreadRecord& r : records) {
                Check(r.name.size() <= stub::kThreadNameSize);
            }
        }
        const boost::shared_ptr<xq_test::model_comms> raw(new xq_test::model_comms());
        const auto shared = std::make_shared<fuzz_transport>(rest, match);
        xq::debug::LinuxComms comms(raw, shared);
        comms.RefreshThreads(Core());
        for (const auto& [thread, entry] : xq::debug::GetLinuxThreadTable()) {
            Check(thread.NamesThread() && STPID::SameCore(thread, Core()));
            (void)entry;
        }
        break;
    }
    case 2: {
        fuzz_transport t(rest, match);
        std::uint64_t value = 0;
        std::uint32_t word = 0;
        std::set<TargetAddress> addresses;
        stub::StubGetOSInfo(t, Core(), value, word, addresses);
        Check(addresses.size() <= 8128 / 4);
        break;
    }
    default: {
        const boost::shared_ptr<xq_test::model_comms> raw(new xq_test::model_comms());
        xq::debug::LinuxComms comms(raw, std::make_shared<fuzz_transport>(rest, match));
        std::size_t at = 0;
        while (size - 3 - at >= stub::kHeaderSize) {
            const stub::PacketHeader header = stub::PacketHeader::Decode(rest.data() + at);
            at += stub::kHeaderSize;
            const std::size_t length =
                std::min<std::size_t>(header.payloadLength, rest.size() - at);
            comms.HandlePacket(
                Core(), header,
                std::vector<std::uint8_t>(rest.begin() + static_cast<long>(at),
                                          rest.begin() + static_cast<long>(at + length)));
            at += length;
        }
        break;
    }
    }
    return 0;
}
