#include "debug/threads/udp_stub_transport.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/wait.h"

#include <algorithm>
#include <cstdlib>

const char* const UdpStubTransport::kDefaultAddress = "127.0.0.1";

namespace {

void PutBig(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Reads big-endian fields from an answer; a read past the end fails and leaves the reader
// failed, so one check after the last field covers all of them.
class AnswerReader {
public:
    explicit AnswerReader(const std::vector<std::uint8_t>& data) : data_(data) {}

    std::uint32_t Big(int bytes) {
        std::uint32_t value = 0;
        if (!Has(static_cast<std::size_t>(bytes))) {
            return 0;
        }
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | data_[at_++];
        }
        return value;
    }
    template <std::size_t N>
    void Bytes(std::array<std::uint8_t, N>& out) {
        out.fill(0);
        if (Has(N)) {
            for (std::size_t i = 0; i < N; ++i) {
                out[i] = data_[at_++];
            }
        }
    }
    std::size_t Left() const { return ok_ ? data_.size() - at_ : 0; }
    bool ok() const { return ok_; }

private:
    bool Has(std::size_t count) {
        ok_ = ok_ && data_.size() - at_ >= count;
        return ok_;
    }

    const std::vector<std::uint8_t>& data_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

} // namespace

zel::sockets::ip_address_with_port ParseStubAddress(const std::string& address) {
    std::string host = address;
    unsigned long port = UdpStubTransport::kDefaultPort;
    const std::string::size_type colon = address.rfind(':');
    if (colon != std::string::npos) {
        host = address.substr(0, colon);
        const std::string portText = address.substr(colon + 1);
        char* end = nullptr;
        port = portText.empty() ? 0 : std::strtoul(portText.c_str(), &end, 10);
        if (portText.empty() || *end != '\0' || port == 0 || port > 0xffff) {
            throw zel::sockets::failure("Invalid stub port in '" + address + "'");
        }
    }
    return zel::sockets::ip_address_with_port(
        zel::sockets::resolve_host(host),
        zel::sockets::port_number(static_cast<unsigned short>(port)));
}

UdpStubTransport::UdpStubTransport(const std::string& address)
    : stub_(ParseStubAddress(address)), socket_(zel::sockets::udp::connected_socket(stub_)) {}

bool UdpStubTransport::Ask(const STPID& thread, Question question,
                           const std::vector<std::uint8_t>& data,
                           std::vector<std::uint8_t>& answer) {
    const std::uint32_t sequence = ++sequence_;
    std::vector<std::uint8_t> datagram;
    PutBig(datagram, sequence, 4);
    PutBig(datagram, question, 2);
    PutBig(datagram, thread.kind, 2);
    PutBig(datagram, thread.softwareThread, 2);
    PutBig(datagram, thread.tc, 1);
    PutBig(datagram, 0, 1);
    datagram.insert(datagram.end(), data.begin(), data.end());

    // The largest datagram UDP carries.
    std::vector<std::uint8_t> received(65535);
    for (unsigned attempt = 0; attempt < attempts_; ++attempt) {
        try {
            socket_.send_to(datagram.data(), datagram.size(), 0, stub_);
        } catch (const zel::sockets::error&) {
            // No route to the stub: it cannot answer.
            return false;
        }
        while (zel::sockets::wait_readable(socket_, receiveTimeout_)) {
            std::size_t length = 0;
            try {
                length = socket_.receive_from(received.data(), received.size());
            } catch (const zel::sockets::error&) {
                // A refused port is reported on the next receive; the stub is not there.
                return false;
            }
            AnswerReader header(received);
            if (length < kAnswerHeaderSize || header.Big(4) != sequence ||
                header.Big(2) != (question | kAnswerBit)) {
                continue;
            }
            if (header.Big(2) != 0) {
                return false;
            }
            answer.assign(received.begin() + kAnswerHeaderSize, received.begin() + length);
            return true;
        }
    }
    return false;
}

bool UdpStubTransport::QueryOSKind(const STPID& thread, std::uint32_t& osKind,
                                   std::uint32_t& threadCount, int& stubVersion) {
    osKind = COSInfo::kNoOS;
    threadCount = 0;
    stubVersion = 0;
    std::vector<std::uint8_t> answer;
    if (!Ask(thread, kOSKind, {}, answer)) {
        return false;
    }
    AnswerReader reader(answer);
    const std::uint32_t kind = reader.Big(4);
    const std::uint32_t count = reader.Big(4);
    const std::uint32_t version = reader.Big(4);
    if (!reader.ok()) {
        return false;
    }
    osKind = kind;
    threadCount = count;
    stubVersion = static_cast<std::int32_t>(version);
    return true;
}

bool UdpStubTransport::QueryBreakInstruction(const STPID& thread, std::uint8_t& size,
                                             std::array<std::uint8_t, 8>& instruction,
                                             std::set<COSInfo::Property>& properties) {
    size = 0;
    instruction.fill(0);
    properties.clear();
    std::vector<std::uint8_t> answer;
    if (!Ask(thread, kBreakInstruction, {}, answer)) {
        return false;
    }
    AnswerReader reader(answer);
    const std::uint32_t reportedSize = reader.Big(1);
    std::array<std::uint8_t, 8> bytes;
    reader.Bytes(bytes);
    const std::uint32_t count = reader.Big(4);
    // The count is checked against what arrived before anything is taken from it.
    if (!reader.ok() || reportedSize > bytes.size() ||
        count > reader.Left() / COSInfo::Property().bytes.size()) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        COSInfo::Property property;
        reader.Bytes(property.bytes);
        properties.insert(property);
    }
    size = static_cast<std::uint8_t>(reportedSize);
    instruction = bytes;
    return true;
}

bool UdpStubTransport::SendSoftBreakSetting(const STPID& thread, bool useSoftBreaks) {
    std::vector<std::uint8_t> answer;
    return Ask(thread, kSoftBreakSetting, {static_cast<std::uint8_t>(useSoftBreaks ? 1 : 0)},
               answer);
}

bool UdpStubTransport::SendAllStopMode(const STPID& thread, bool allStop) {
    std::vector<std::uint8_t> answer;
    return Ask(thread, kAllStopMode, {static_cast<std::uint8_t>(allStop ? 1 : 0)}, answer);
}

std::uint32_t UdpStubTransport::QueryItem(const STPID& thread, std::uint32_t item) {
    std::vector<std::uint8_t> data;
    PutBig(data, item, 4);
    std::vector<std::uint8_t> answer;
    if (!Ask(thread, kItem, data, answer)) {
        return 0;
    }
    AnswerReader reader(answer);
    const std::uint32_t value = reader.Big(4);
    return reader.ok() ? value : 0;
}

bool UdpStubTransport::ReadLoadedObjectList(const STPID& thread, std::uint32_t loaderData,
                                            std::uint8_t* buffer, std::uint32_t capacity,
                                            std::uint32_t& validBytes) {
    validBytes = 0;
    std::vector<std::uint8_t> data;
    PutBig(data, loaderData, 4);
    std::vector<std::uint8_t> answer;
    if (buffer == nullptr || !Ask(thread, kLoadedObjects, data, answer)) {
        return false;
    }
    AnswerReader reader(answer);
    const std::uint32_t count = reader.Big(4);
    if (!reader.ok()) {
        return false;
    }
    // The count is the stub's word: what lies past the buffer, or past what arrived, is not
    // taken from it.
    const std::size_t arrived = std::min<std::size_t>(reader.Left(), capacity);
    std::copy_n(answer.begin() + 4, arrived, buffer);
    validBytes = std::min(count, capacity);
    return true;
}
