// The XQ device's trace operations: polling the probe's capture, having it stream a range of
// trace data to a UDP port of this host, fetching single packets again, and the collection that
// receives a whole stream and fills in the packets lost on the way.

#include "protocol/client/xq_device.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/udp.h"
#include "foundation/net/wait.h"
#include "foundation/text/strings.h"
#include "protocol/errors/error.h"
#include "protocol/messages/xq_trace_commands.h"

#include <algorithm>
#include <cstring>

namespace Nail {

namespace {

constexpr uint32_t timed_out_number = 0x20003;
constexpr uint32_t wrong_packet_number = 0x10006;
constexpr uint32_t trace_failure_number = 0x20006;

const char* const collecting_format = "Collecting %d packets of %d bytes";
const char* const waiting_format = "Timed out waiting for packet %d, retries %d of %d";
const char* const foreign_sender_format =
    "Received packet from ip address %s, expected %s, ignoring packet.";
const char* const outside_transfer_format =
    "Received packet %u, but the transfer has only %u packets, ignoring packet.";
const char* const retrieving_format = "Retrieving %d dropped packets...";
const char* const socket_error_format =
    "Unexpected error whilst collecting trace data over UDP: %s";
const char* const no_packet_size_text =
    "The probe's trace configuration gives a UDP packet size of 0";

// How long one wait for a datagram lasts, and how many fruitless waits end the stream.
constexpr uint64_t packet_wait_us = 100000;
constexpr uint32_t retry_limit = 30;
constexpr int receive_buffer_bytes = 0x40000;
// Progress is reported after this many packets received, and after this many fetched again.
constexpr uint32_t receive_report_interval = 100;
constexpr uint32_t fetch_report_interval = 20;
// Each datagram starts with its packet number, in the probe's (little-endian) order.
constexpr std::size_t packet_number_size = 4;
// No datagram, and no reply to get_xq_trace_packet, carries more data than this.
constexpr std::size_t largest_packet_data = 65536;

// The field of the trace configuration that holds the packet size.
constexpr std::size_t packet_size_field = 5;

class UdpTraceSource final : public TraceDatagramSource {
public:
    UdpTraceSource(zel::ip_address local, uint16_t first_port, uint16_t end_port)
        : socket_(zel::sockets::udp::listen(local, zel::sockets::port_number(first_port),
                                            zel::sockets::port_number(end_port))
                      .socket) {
        socket_.set_receive_buffer_size(receive_buffer_bytes);
    }

    uint16_t LocalPort() override { return socket_.local_address().port.get(); }

    bool Receive(uint64_t timeout_us, uint8_t* buffer, std::size_t capacity, std::size_t& size,
                 zel::ip_address& sender) override {
        if (!zel::sockets::wait_readable(socket_, timeout_us)) {
            return false;
        }
        zel::sockets::ip_address_with_port from;
        size = std::min(socket_.receive_from(buffer, capacity, 0, from), capacity);
        sender = from.address;
        return true;
    }

private:
    zel::sockets::udp::socket socket_;
};

// A run of packets that did not arrive in the stream.
struct Gap {
    uint32_t first;
    uint32_t count;
};

} // namespace

std::unique_ptr<TraceDatagramSource> OpenUdpTraceSource(zel::ip_address local, uint16_t first_port,
                                                        uint16_t end_port) {
    return std::make_unique<UdpTraceSource>(local, first_port, end_port);
}

std::pair<uint32_t, uint32_t> XQDevice::PollXQTrace() {
    Command<xq::poll_xq_trace> command;
    Execute(command);
    return {command.xq_trace_state(), command.trace_data_size()};
}

void XQDevice::DumpXQTraceData(uint32_t port, uint32_t start, uint32_t size, uint32_t flag) {
    Command<xq::dump_xq_trace_data> command;
    command.SetDestinationForData(port);
    command.SetStartAddress(start);
    command.SetTransferSize(size);
    // The probe answers by streaming the data; a reply is awaited only when asked for.
    command.expects_reply = flag != 0;
    Execute(command);
}

uint32_t XQDevice::GetXQTracePacket(uint32_t index, uint32_t size, void* buffer) {
    Command<xq::get_xq_trace_packet> command;
    command.SetTraceSequenceNumber(index);
    Execute(command);
    if (command.trace_sequence_number() != index) {
        Error::Raise(wrong_packet_number);
    }
    const MessageBuffer data = command.Reply();
    const std::size_t copied =
        std::min<std::size_t>(size, static_cast<std::size_t>(std::max(0, data.size())));
    if (copied != 0) {
        std::memcpy(buffer, data.data(), copied);
    }
    return static_cast<uint32_t>(std::max(0, command.ReplyPayloadSize()));
}

void XQDevice::CollectXQTracePackets(uint16_t port1, uint16_t port2, uint32_t start, uint32_t size,
                                     zel::progress& progress, TracePacketSink& sink) {
    if (size == 0) {
        return;
    }
    try {
        const uint32_t packet_size = ReadTraceConfig()[packet_size_field];
        if (packet_size == 0) {
            // No number of packets could ever cover the transfer.
            Error::Raise(trace_failure_number, no_packet_size_text);
        }
        const zel::ip_address expected_sender = zel::sockets::resolve_host(GetTransportName());
        const std::unique_ptr<TraceDatagramSource> source =
            trace_sources_(GetAddress(), port1, port2);
        // At most `size` packets, so the count fits.
        const auto packets =
            static_cast<uint32_t>((uint64_t{size} + packet_size - 1) / packet_size);
        const std::size_t data_room = std::min<std::size_t>(packet_size, largest_packet_data);

        progress.log(zel::log_level::info, std::string(),
                     zel::format_text(collecting_format, static_cast<int>(packets),
                                      static_cast<int>(packet_size)));
        progress.set_percentage(0);

        std::vector<uint8_t> datagram(data_room + packet_number_size);
        uint32_t received = 0;
        uint32_t next = 0;
        uint32_t retries = 0;
        uint64_t dropped = 0;
        std::vector<Gap> gaps;
        bool requested = false;
        while (next < packets && progress.should_continue()) {
            if (!requested) {
                DumpXQTraceData(source->LocalPort(), start, size, 0);
                requested = true;
            }
            std::size_t length = 0;
            zel::ip_address sender;
            if (!source->Receive(packet_wait_us, datagram.data(), datagram.size(), length,
                                 sender)) {
                ++retries;
                progress.log(zel::log_level::warning, std::string(),
                             zel::format_text(waiting_format, static_cast<int>(next),
                                              static_cast<int>(retries),
                                              static_cast<int>(retry_limit)));
            } else if (sender != expected_sender) {
                // Counted like a lost wait, so that a stranger cannot keep the collection going.
                ++retries;
                progress.log(zel::log_level::warning, std::string(),
                             zel::format_text(foreign_sender_format, zel::to_string(sender).c_str(),
                                              zel::to_string(expected_sender).c_str()));
            } else if (length < packet_number_size) {
                ++retries;
            } else {
                uint32_t number = 0;
                std::memcpy(&number, datagram.data(), packet_number_size);
                if (number >= packets) {
                    // Outside the transfer: it must neither skip nor fetch packets there.
                    ++retries;
                    progress.log(zel::log_level::warning, std::string(),
                                 zel::format_text(outside_transfer_format, number, packets));
                } else if (number >= next) {
                    if (number > next) {
                        gaps.push_back(Gap{next, number - next});
                        dropped += number - next;
                        sink.Seek(uint64_t{number} * packet_size, number - next);
                    }
                    next = number + 1;
                    sink.Write(datagram.data() + packet_number_size,
                               std::min(length - packet_number_size, data_room), next);
                    ++received;
                    if (received % receive_report_interval == 0) {
                        progress.set_percentage(static_cast<double>(received) * 100.0 /
                                                static_cast<double>(packets));
                    }
                }
                // A packet from before the one expected came late; it was fetched or skipped.
            }
            if (retries >= retry_limit) {
                break;
            }
        }

        if (received == 0) {
            Error::Raise(timed_out_number);
        }
        if (next < packets) {
            gaps.push_back(Gap{next, packets - next});
            dropped += packets - next;
        }
        if (dropped == 0 || !progress.should_continue()) {
            return;
        }

        progress.log(zel::log_level::info, std::string(),
                     zel::format_text(retrieving_format, static_cast<int>(dropped)));
        std::vector<uint8_t> buffer(data_room);
        const uint32_t last_size = size % packet_size == 0 ? packet_size : size % packet_size;
        uint64_t fetched = 0;
        for (const Gap& gap : gaps) {
            sink.Seek(uint64_t{gap.first} * packet_size, 0);
            for (uint32_t number = gap.first; number - gap.first < gap.count; ++number) {
                const uint32_t wanted = number + 1 == packets ? last_size : packet_size;
                const uint32_t got =
                    GetXQTracePacket(number, static_cast<uint32_t>(buffer.size()), buffer.data());
                sink.Write(buffer.data(), std::min<std::size_t>({got, wanted, buffer.size()}),
                           number + 1);
                ++fetched;
                if (fetched % fetch_report_interval == 0) {
                    progress.set_percentage(static_cast<double>(fetched) * 100.0 /
                                            static_cast<double>(dropped));
                    if (!progress.should_continue()) {
                        return;
                    }
                }
            }
        }
    } catch (const zel::sockets::error& error) {
        const std::string text = error.what();
        progress.log(zel::log_level::error, std::string(),
                     zel::format_text(socket_error_format, text.c_str()));
        Error::Raise(trace_failure_number, text);
    }
}

} // namespace Nail
