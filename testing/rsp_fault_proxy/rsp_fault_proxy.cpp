// A GDB remote protocol proxy for tests: it listens on a loopback port, connects each client
// that comes to a real server (gdbserver, qemu's stub: the server keeps the target's state) and
// forwards both ways, logging every item exchanged and injecting the faults it is told into what
// the server sends the client.
//
//   rsp_fault_proxy --server HOST:PORT [--log FILE] [--fault FAULT]...
//
// It prints "ready <port>" once it listens, then reads commands, one a line, on its standard
// input, and ends when that closes:
//   counts         prints "counts name=value ..." (every count below, in a fixed order)
//   fault FAULT    adds a fault (replacing one of the same name), with its counts kept
//   clear          removes every fault
//   instances N    the shader role's instances-valid value from now on
// and answers each with a line ("ok", "counts ...", or "error <why>").
//
// A FAULT is NAME, NAME=VALUE, NAME@PREFIX or NAME=VALUE@PREFIX. PREFIX limits the fault to the
// server's replies to (or, for nack, the client's) packets whose body starts with it; VALUE is the
// number of times the fault acts (no VALUE: every time) except where said:
//   checksum   the reply's checksum is wrong (its second digit changed)
//   nack       the client's packet is answered "-" instead of being forwarded
//   drop-acks  the server's "+" is not passed on
//   repeat-acks the server's "+" is passed on twice
//   stray      the bytes "xq~" come before the reply's "$"
//   split      VALUE is a size: the reply goes in writes of that many bytes, 2 ms apart
//   rle        the reply is run-length encoded ("c*n", never a count giving "#", "$" or "+")
//   pad        VALUE is a byte count: every "m" memory reply of the right length gets that
//              many bytes more ("a5" each)
//   loop-threads  every "qsThreadInfo" is answered by the proxy with the ids of the last
//              "qfThreadInfo" reply again, never "l"
//   loop-qsymbol  every "qSymbol" packet is answered by the proxy with a request for another
//              symbol ("xq_loop_symbol_<n>")
//   shader     the proxy plays the shader server: it answers "qXfer:Drevan:read:..." itself
//              ("disassemble-simple" at offset = address: instruction size 8, text length, text
//              "drevan op <address>" and its NUL; "instances_valid": the value, 4 bytes; both
//              little-endian, big-endian with VALUE 1)
//   create     the reply's "thread:" field becomes "create:" (stop replies "T..")
//   trap       a stop reply for the interrupt signal ("T02..", "S02") reports a trap ("05"
//              instead), as stubs that answer the interrupt byte with a trap do
//
// Log lines: "C " what the client sent, "S " what the server sent, "P>C " what the proxy wrote
// the client instead (or of its own; the client's bytes reach the server unchanged, or not at
// all), "F <fault> <detail>" each fault as it acts, "N " a new connection and "E " its end. Bytes
// outside printable ASCII are written "\xNN", a backslash "\\".

#include "rsp_stream.h"

#include <sys/socket.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using rsp_fault_proxy::stream_cutter;
using rsp_fault_proxy::stream_item;

struct fault {
    std::string name;
    long value = -1;
    std::string prefix;
};

// Counts in the order "counts" prints them.
const char* const count_names[] = {
    "connections",
    "client_packets",
    "server_packets",
    "client_acks",
    "client_nacks",
    "server_acks",
    "server_nacks",
    "interrupts",
    "junk",
    "checksum",
    "nack",
    "drop-acks",
    "repeat-acks",
    "stray",
    "split",
    "split_writes",
    "rle",
    "rle_runs",
    "pad",
    "loop-threads",
    "loop-qsymbol",
    "shader_disassemble",
    "shader_instances",
    "create",
    "trap",
};

bool parse_fault(const std::string& fault_text, fault& out, std::string& why) {
    static const char* const known[] = {
        "checksum", "nack",         "drop-acks",    "repeat-acks", "stray",  "split", "rle",
        "pad",      "loop-threads", "loop-qsymbol", "shader",      "create", "trap"};
    std::string text = fault_text;
    out = fault();
    const std::size_t at = text.find('@');
    if (at != std::string::npos) {
        out.prefix = text.substr(at + 1);
        text.erase(at);
    }
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) {
        char* end = nullptr;
        out.value = std::strtol(text.c_str() + equals + 1, &end, 10);
        if (*end || out.value < 0) {
            why = "bad value in " + fault_text;
            return false;
        }
        text.erase(equals);
    }
    out.name = text;
    for (const char* name : known)
        if (text == name) {
            if ((text == "split" || text == "pad") && out.value <= 0) {
                why = text + " needs a size";
                return false;
            }
            return true;
        }
    why = "unknown fault " + text;
    return false;
}

class proxy {
public:
    proxy(std::string host, std::string port, const std::string& log_path)
        : host_(std::move(host)), port_(std::move(port)) {
        if (!log_path.empty())
            log_.open(log_path, std::ios::out | std::ios::trunc);
        for (const char* name : count_names)
            counts_[name] = 0;
    }

    void set_fault(const fault& f) {
        for (fault& existing : faults_)
            if (existing.name == f.name) {
                existing = f;
                return;
            }
        faults_.push_back(f);
    }
    void clear_faults() { faults_.clear(); }
    void set_instances(std::uint32_t value) { instances_ = value; }

    std::string counts_line() const {
        std::string line = "counts";
        for (const char* name : count_names)
            line += std::string(" ") + name + "=" + std::to_string(counts_.at(name));
        return line;
    }

    void accept_client(int listener) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        if (client_ >= 0) {
            // One client at a time: a second waits for its turn by being refused.
            ::close(client);
            return;
        }
        const int server = connect_server();
        if (server < 0) {
            log("E cannot connect to the server");
            ::close(client);
            return;
        }
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        client_ = client;
        server_ = server;
        client_cutter_ = stream_cutter();
        server_cutter_ = stream_cutter();
        no_ack_ = false;
        no_ack_asked_ = false;
        swallow_client_acks_ = 0;
        pending_request_.clear();
        last_thread_ids_.clear();
        ++counts_["connections"];
        log("N connection " + std::to_string(counts_["connections"]));
    }

    int client() const { return client_; }
    int server() const { return server_; }

    // False when the connection has ended.
    bool from_client() { return relay(client_, true); }
    bool from_server() { return relay(server_, false); }

    void close_connection() {
        if (client_ >= 0)
            ::close(client_);
        if (server_ >= 0)
            ::close(server_);
        client_ = server_ = -1;
        log("E connection ended");
    }

private:
    int connect_server() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found) != 0)
            return -1;
        int fd = -1;
        for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        return fd;
    }

    void log(const std::string& line) {
        if (log_.is_open()) {
            log_ << line << '\n';
            log_.flush();
        }
    }

    // The fault of that name that applies to a packet whose request (or own body) is text, with
    // a count left; its count is taken.
    fault* take(const std::string& name, const std::string& text) {
        for (fault& f : faults_) {
            if (f.name != name || text.compare(0, f.prefix.size(), f.prefix) != 0)
                continue;
            const bool counted = name != "split" && name != "pad" && name != "shader";
            if (counted && f.value == 0)
                return nullptr;
            if (counted && f.value > 0)
                --f.value;
            return &f;
        }
        return nullptr;
    }

    bool write_all(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Writes to the client what the proxy itself answers (in acknowledgement mode with its
    // "+" first, and the client's "+" for it kept from the server).
    void answer_client(const std::string& body, bool ack_first) {
        std::string bytes;
        if (!no_ack_ && ack_first)
            bytes += "+";
        bytes += rsp_fault_proxy::frame(body);
        if (!no_ack_)
            ++swallow_client_acks_;
        log("P>C " + rsp_fault_proxy::printable(bytes));
        write_all(client_, bytes);
    }

    bool relay(int fd, bool is_client) {
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            return true;
        if (n <= 0)
            return false;
        stream_cutter& cutter = is_client ? client_cutter_ : server_cutter_;
        for (const stream_item& item :
             cutter.feed(std::string(buffer, static_cast<std::size_t>(n)))) {
            log(std::string(is_client ? "C " : "S ") + rsp_fault_proxy::printable(item.raw));
            if (!(is_client ? client_item(item) : server_item(item)))
                return false;
        }
        return true;
    }

    bool client_item(const stream_item& item) {
        switch (item.what) {
        case stream_item::kind::ack:
            ++counts_["client_acks"];
            if (swallow_client_acks_ > 0) {
                --swallow_client_acks_;
                return true;
            }
            break;
        case stream_item::kind::nack:
            ++counts_["client_nacks"];
            break;
        case stream_item::kind::interrupt:
            ++counts_["interrupts"];
            break;
        case stream_item::kind::junk:
            ++counts_["junk"];
            break;
        default:
            return client_packet(item);
        }
        return write_all(server_, item.raw);
    }

    bool client_packet(const stream_item& item) {
        ++counts_["client_packets"];
        const std::string body = rsp_fault_proxy::expand_runs(item.body);
        if (!no_ack_ && take("nack", body)) {
            ++counts_["nack"];
            log("F nack " + rsp_fault_proxy::printable(body));
            log("P>C -");
            return write_all(client_, "-");
        }
        if (body == "qsThreadInfo" && take("loop-threads", body)) {
            ++counts_["loop-threads"];
            log("F loop-threads " + last_thread_ids_);
            answer_client(last_thread_ids_.empty() ? std::string("m1") : last_thread_ids_, true);
            return true;
        }
        if (body.compare(0, 7, "qSymbol") == 0 && take("loop-qsymbol", body)) {
            const long n = ++counts_["loop-qsymbol"];
            const std::string name = "xq_loop_symbol_" + std::to_string(n);
            log("F loop-qsymbol " + name);
            answer_client("qSymbol:" + rsp_fault_proxy::to_hex(name), true);
            return true;
        }
        static const std::string drevan = "qXfer:Drevan:read:";
        if (body.compare(0, drevan.size(), drevan) == 0 && take("shader", body)) {
            answer_client(shader_reply(body.substr(drevan.size())), true);
            return true;
        }
        if (body == "QStartNoAckMode")
            no_ack_asked_ = true;
        pending_request_ = body;
        return write_all(server_, item.raw);
    }

    std::string shader_reply(const std::string& rest) {
        // annex:offset,length
        const std::size_t colon = rest.find(':');
        const std::size_t comma = rest.find(',', colon == std::string::npos ? 0 : colon);
        if (colon == std::string::npos || comma == std::string::npos)
            return "E01";
        const std::string annex = rest.substr(0, colon);
        const unsigned long long offset =
            std::strtoull(rest.substr(colon + 1, comma - colon - 1).c_str(), nullptr, 16);
        const unsigned long long length = std::strtoull(rest.c_str() + comma + 1, nullptr, 16);
        bool big = false;
        for (const fault& f : faults_)
            if (f.name == "shader")
                big = f.value == 1;
        auto word = [big](std::uint32_t value) {
            std::string out(4, '\0');
            for (int i = 0; i < 4; ++i)
                out[static_cast<std::size_t>(big ? 3 - i : i)] =
                    static_cast<char>((value >> (8 * i)) & 0xff);
            return out;
        };
        std::string data;
        if (annex == "disassemble-simple") {
            char text[48];
            std::snprintf(text, sizeof text, "drevan op %llx", offset);
            const std::string op = text;
            data = word(8) + word(static_cast<std::uint32_t>(op.size())) + op + '\0';
            ++counts_["shader_disassemble"];
            log("F shader disassemble-simple " + op);
        } else if (annex == "instances_valid") {
            data = offset < 4 ? word(instances_).substr(offset) : std::string();
            ++counts_["shader_instances"];
            log("F shader instances_valid " + std::to_string(instances_));
        } else {
            return "E01";
        }
        if (data.size() > length)
            data.resize(length);
        return "l" + rsp_fault_proxy::escape_binary(data);
    }

    bool server_item(const stream_item& item) {
        switch (item.what) {
        case stream_item::kind::ack:
            ++counts_["server_acks"];
            if (take("drop-acks", pending_request_)) {
                ++counts_["drop-acks"];
                log("F drop-acks");
                return true;
            }
            if (take("repeat-acks", pending_request_)) {
                ++counts_["repeat-acks"];
                log("F repeat-acks");
                log("P>C ++");
                return write_all(client_, "++");
            }
            break;
        case stream_item::kind::nack:
            ++counts_["server_nacks"];
            break;
        case stream_item::kind::junk:
            ++counts_["junk"];
            break;
        case stream_item::kind::packet:
            return server_packet(item);
        default:
            break;
        }
        return write_all(client_, item.raw);
    }

    bool server_packet(const stream_item& item) {
        ++counts_["server_packets"];
        const std::string& request = pending_request_;
        std::string body = item.body;
        bool changed = false;
        if (no_ack_asked_ && request == "QStartNoAckMode") {
            // Acknowledgements end after this reply (and the client's "+" for it).
            no_ack_asked_ = false;
            if (rsp_fault_proxy::expand_runs(body) == "OK")
                no_ack_pending_ = true;
        }
        if (request == "qfThreadInfo")
            last_thread_ids_ = rsp_fault_proxy::expand_runs(body);
        if (request.size() > 1 && request[0] == 'm')
            pad_memory(request, body, changed);
        // Stop replies only (a tracepoint status "T0;..." is no stop).
        const std::string plain = rsp_fault_proxy::expand_runs(body);
        const std::size_t thread = plain.find(";thread:");
        if (plain.size() > 3 && plain[0] == 'T' && thread != std::string::npos &&
            take("create", request)) {
            body = plain.substr(0, thread + 1) + "create:" + plain.substr(thread + 8);
            changed = true;
            ++counts_["create"];
            log("F create " + rsp_fault_proxy::printable(body));
        }
        if (((plain.size() > 3 && plain[0] == 'T') || (plain.size() == 3 && plain[0] == 'S')) &&
            plain.compare(1, 2, "02") == 0 && take("trap", request)) {
            body = plain.substr(0, 1) + "05" + plain.substr(3);
            changed = true;
            ++counts_["trap"];
            log("F trap " + rsp_fault_proxy::printable(body));
        }
        if (take("rle", request)) {
            std::size_t runs = 0;
            const std::string encoded = rsp_fault_proxy::encode_runs(body, &runs);
            if (encoded != body) {
                body = encoded;
                changed = true;
            }
            ++counts_["rle"];
            counts_["rle_runs"] += static_cast<long>(runs);
            log("F rle " + std::to_string(runs));
        }
        std::string bytes = changed ? rsp_fault_proxy::frame(body) : item.raw;
        if (take("checksum", request)) {
            bytes.back() = bytes.back() == '0' ? '1' : '0';
            changed = true;
            ++counts_["checksum"];
            log("F checksum");
        }
        if (take("stray", request)) {
            bytes = "xq~" + bytes;
            changed = true;
            ++counts_["stray"];
            log("F stray");
        }
        if (no_ack_pending_) {
            no_ack_pending_ = false;
            no_ack_ = true;
        }
        if (changed)
            log("P>C " + rsp_fault_proxy::printable(bytes));
        if (const fault* split = take("split", request)) {
            ++counts_["split"];
            const std::size_t size = static_cast<std::size_t>(split->value);
            for (std::size_t at = 0; at < bytes.size(); at += size) {
                if (at > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++counts_["split_writes"];
                if (!write_all(client_, bytes.substr(at, size)))
                    return false;
            }
            log("F split " + std::to_string((bytes.size() + size - 1) / size));
            return true;
        }
        return write_all(client_, bytes);
    }

    void pad_memory(const std::string& request, std::string& body, bool& changed) {
        const fault* pad = take("pad", request);
        if (!pad)
            return;
        const std::size_t comma = request.find(',');
        if (comma == std::string::npos)
            return;
        const unsigned long length = std::strtoul(request.c_str() + comma + 1, nullptr, 16);
        std::string plain = rsp_fault_proxy::expand_runs(body);
        if (plain.size() != 2 * length)
            return;
        for (long i = 0; i < pad->value; ++i)
            plain += "a5";
        body = plain;
        changed = true;
        ++counts_["pad"];
        log("F pad " + std::to_string(pad->value));
    }

    std::string host_;
    std::string port_;
    std::ofstream log_;
    std::map<std::string, long> counts_;
    std::vector<fault> faults_;
    std::uint32_t instances_ = 1;

    int client_ = -1;
    int server_ = -1;
    stream_cutter client_cutter_;
    stream_cutter server_cutter_;
    bool no_ack_ = false;
    bool no_ack_asked_ = false;
    bool no_ack_pending_ = false;
    int swallow_client_acks_ = 0;
    // The body of the client's last packet forwarded: what the server's next reply answers.
    std::string pending_request_;
    std::string last_thread_ids_;
};

int usage(const char* why) {
    std::cerr << "rsp_fault_proxy: " << why
              << "\nusage: rsp_fault_proxy --server HOST:PORT [--log FILE] [--fault FAULT]...\n";
    return 2;
}

// One command line of the standard input; false to end.
bool command(proxy& p, const std::string& line) {
    std::istringstream words(line);
    std::string verb, argument;
    words >> verb >> argument;
    if (verb == "counts") {
        std::cout << p.counts_line() << std::endl;
    } else if (verb == "fault") {
        fault f;
        std::string why;
        if (parse_fault(argument, f, why)) {
            p.set_fault(f);
            std::cout << "ok" << std::endl;
        } else {
            std::cout << "error " << why << std::endl;
        }
    } else if (verb == "clear") {
        p.clear_faults();
        std::cout << "ok" << std::endl;
    } else if (verb == "instances") {
        p.set_instances(static_cast<std::uint32_t>(std::strtoul(argument.c_str(), nullptr, 0)));
        std::cout << "ok" << std::endl;
    } else if (verb == "quit") {
        return false;
    } else if (!verb.empty()) {
        std::cout << "error unknown command " << verb << std::endl;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string server, log_path;
    std::vector<fault> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage(("no value for " + option).c_str());
        const std::string value = argv[++i];
        if (option == "--server") {
            server = value;
        } else if (option == "--log") {
            log_path = value;
        } else if (option == "--fault") {
            fault f;
            std::string why;
            if (!parse_fault(value, f, why))
                return usage(why.c_str());
            faults.push_back(f);
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    const std::size_t colon = server.rfind(':');
    if (colon == std::string::npos)
        return usage("no server HOST:PORT");
    ::signal(SIGPIPE, SIG_IGN);
    proxy p(server.substr(0, colon), server.substr(colon + 1), log_path);
    for (const fault& f : faults)
        p.set_fault(f);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        ::listen(listener, 4) ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size)) {
        std::cerr << "rsp_fault_proxy: cannot listen: " << std::strerror(errno) << "\n";
        return 1;
    }
    std::cout << "ready " << ntohs(address.sin_port) << std::endl;

    std::string input;
    for (;;) {
        std::vector<pollfd> fds{{0, POLLIN, 0}, {listener, POLLIN, 0}};
        if (p.client() >= 0) {
            fds.push_back({p.client(), POLLIN, 0});
            fds.push_back({p.server(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (fds[0].revents) {
            char buffer[4096];
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0)
                return 0;
            input.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (!command(p, line))
                    return 0;
            }
        }
        if (fds[1].revents & POLLIN)
            p.accept_client(listener);
        if (fds.size() > 2) {
            bool open = true;
            if (fds[2].revents)
                open = p.from_client();
            if (open && fds[3].revents)
                open = p.from_server();
            if (!open)
                p.close_connection();
        }
    }
}
