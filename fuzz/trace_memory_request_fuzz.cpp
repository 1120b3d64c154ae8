// A decoder's request stream and a directory's snapshot files through the trace memory reader,
// over a real loopback connection. The input's first byte chooses capture, a directory and up to
// three snapshot files that are there beforehand; each file is a length byte and its bytes, and
// the rest of the input is what the decoder sends before it closes its side. Every reply must
// equal a model's (live from a stand-in memory that fails and throws at chosen addresses, or
// replayed from the loaded files), the reader must stop at the first bad packet type or overlong
// request and send nothing for it, its standard output must be the model's text, and a capture
// must leave the model's merged runs in the files that were not there before.

#include "fuzz/fuzz_input.h"

#include "debug/facade/vorn.h"
#include "debug/targets/stpid.h"
#include "foundation/net/ip_address.h"
#include "foundation/net/tcp.h"
#include "foundation/numbers/target_address.h"
#include "foundation/tests/support/locked_text_buffer.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/trace/trace_memory_reader.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace {

using Blocks = TraceMemoryReader::Blocks;

const char* const closed_text = "Connection closed by the remote host\n";

// The stand-in memory: each byte a function of its address; a read fails (its bytes still
// written) at addresses ending in 0xF and throws at those ending in 0xEE.
std::uint8_t MemoryByte(std::uint64_t address) {
    return static_cast<std::uint8_t>((address * 131) ^ (address >> 8));
}

bool FailsAt(std::uint64_t address) {
    return (address & 0xF) == 0xF;
}

bool ThrowsAt(std::uint64_t address) {
    return (address & 0xFF) == 0xEE;
}

bool StandInRead(const TargetAddress& address, std::uint32_t length, std::uint8_t* buffer) {
    if (ThrowsAt(address.value)) {
        throw std::runtime_error("no memory there");
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        buffer[i] = MemoryByte(address.value + i);
    }
    return !FailsAt(address.value);
}

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 8 |
           static_cast<std::uint8_t>(bytes[at + 3]);
}

void PutBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

std::string Hex8(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%8llx", static_cast<unsigned long long>(value));
    return text;
}

// The replies an exchange may come to: the fuzzer's memory limit holds the model's replies, the
// reader's blocks and its reply buffer, and a few requests of the longest length pass it.
constexpr std::size_t kMostReplyBytes = std::size_t{64} << 20;

// The model of a whole exchange: the replies, the text written and the blocks served live;
// tooLarge when the replies would pass kMostReplyBytes (the input is then not run).
struct Outcome {
    std::string replies;
    std::string text;
    Blocks blocks;
    bool tooLarge = false;
};

Outcome Model(const std::string& stream, bool live, const Blocks& loaded) {
    Outcome out;
    std::size_t at = 0;
    for (;;) {
        if (stream.size() - at < 4) {
            out.text += closed_text;
            break;
        }
        if (BigEndian(stream, at) != 1) {
            out.text += "Invalid packet type\n";
            break;
        }
        if (stream.size() - at < 20) {
            out.text += closed_text;
            break;
        }
        const std::uint64_t address =
            std::uint64_t{BigEndian(stream, at + 8)} << 32 | BigEndian(stream, at + 12);
        const std::uint32_t length = BigEndian(stream, at + 16);
        at += 20;
        if (length > TraceMemoryReader::max_request_bytes) {
            out.text += "Memory request too long: " + std::to_string(length) + " bytes\n";
            break;
        }
        if (out.replies.size() + length > kMostReplyBytes) {
            out.tooLarge = true;
            break;
        }
        std::string data(length, '\0');
        if (live) {
            if (length != 0 && ThrowsAt(address)) {
                out.text += "Memory read failed at " + Hex8(address) + "\n";
            } else if (length != 0) {
                for (std::uint32_t i = 0; i < length; ++i) {
                    data[i] = static_cast<char>(MemoryByte(address + i));
                }
                if (!FailsAt(address)) {
                    out.blocks[address].assign(data.begin(), data.end());
                }
            }
        } else {
            // The block at or below the address, by its low 32 bits, and no other.
            const std::vector<std::uint8_t>* block = nullptr;
            std::uint64_t start = 0;
            for (const auto& [candidate, bytes] : loaded) {
                if (candidate <= address) {
                    block = &bytes;
                    start = candidate;
                }
            }
            const std::uint32_t offset =
                static_cast<std::uint32_t>(address) - static_cast<std::uint32_t>(start);
            for (std::uint64_t i = 0; block != nullptr && i < length; ++i) {
                if (offset + i < block->size()) {
                    data[i] = static_cast<char>((*block)[offset + i]);
                }
            }
        }
        std::string reply;
        PutBigEndian(reply, 1);
        PutBigEndian(reply, length);
        out.replies += reply + data;
    }
    return out;
}

void ReceiveAll(int connection, std::size_t count, std::string& into) {
    std::vector<char> buffer(65536);
    while (into.size() < count) {
        const ssize_t n =
            ::recv(connection, buffer.data(), std::min(buffer.size(), count - into.size()), 0);
        fuzz::check(n > 0, "the reader sent less than the model's replies");
        into.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The decoder's listening socket, made once.
    static zel::sockets::tcp::listener listener(zel::ip_address::loopback());
    static test_support::scratch_directory scratch;
    static CVORN registry;
    // Standard output as the worker writes it.
    static test_support::locked_text_buffer output;
    const std::string directory = scratch.path().substr(0, scratch.path().size() - 1);
    for (const std::string& name : test_support::directory_entries(scratch.path())) {
        std::remove((scratch.path() + name).c_str());
    }

    fuzz::byte_reader input(data, size);
    const std::uint8_t flags = input.byte();
    const bool capture = (flags & 1) != 0;
    const bool useDirectory = (flags & 2) != 0;
    const unsigned files = (flags >> 2) & 3;
    std::map<std::string, std::string> before;
    for (unsigned i = 0; i < files; ++i) {
        std::string bytes;
        for (unsigned n = input.byte(); n > 0 && !input.empty(); --n) {
            bytes += static_cast<char>(input.byte());
        }
        const std::string name = "trace" + std::to_string(i) + ".mem";
        std::ofstream(scratch.path() + name, std::ios::binary) << bytes;
        before[name] = bytes;
    }
    const std::string stream = input.rest();

    const bool live = capture || !useDirectory;
    Blocks loaded;
    if (!live) {
        loaded = TraceMemoryReader::LoadBlocks(directory);
        // Each block is a file's bytes after the address word; files too short hold none.
        std::size_t whole = 0;
        for (const auto& [name, bytes] : before) {
            whole += bytes.size() >= 4 ? 1 : 0;
        }
        fuzz::check(loaded.size() <= whole, "a block from a file without an address word");
        for (const auto& [address, bytes] : loaded) {
            bool found = false;
            for (const auto& [name, file] : before) {
                found = found || (file.size() >= 4 && BigEndian(file, 0) == address &&
                                  file.compare(4, std::string::npos,
                                               std::string(bytes.begin(), bytes.end())) == 0);
            }
            fuzz::check(found, "a loaded block that no file holds");
        }
    }
    const Outcome model = Model(stream, live, loaded);
    if (model.tooLarge) {
        return 0;
    }

    std::streambuf* const previous = std::cout.rdbuf(&output);
    output.clear();
    {
        TraceMemoryReader reader(registry, STPID(), listener.local_port().get(), capture,
                                 useDirectory ? directory : std::string(), StandInRead);
        zel::sockets::tcp::socket accepted = listener.accept().connection;
        const int connection = accepted.descriptor();
        reader.Start();
        std::thread sender([&] {
            std::size_t sent = 0;
            while (sent < stream.size()) {
                const ssize_t n =
                    ::send(connection, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(connection, SHUT_WR);
        });
        std::string replies;
        ReceiveAll(connection, model.replies.size(), replies);
        sender.join();
        fuzz::check(replies == model.replies, "a reply differs from the model's");
        // The worker ends by itself on what the decoder sent; Stop only joins it.
        std::string expected = model.text;
        Blocks runs;
        if (capture && useDirectory) {
            std::uint64_t start = 0;
            std::vector<std::uint8_t> run;
            for (const auto& [address, bytes] : model.blocks) {
                if (!run.empty() && address == start + run.size()) {
                    run.insert(run.end(), bytes.begin(), bytes.end());
                    continue;
                }
                if (!run.empty()) {
                    runs[start] = run;
                }
                start = address;
                run = bytes;
            }
            if (!run.empty()) {
                runs[start] = run;
            }
            for (const auto& [address, bytes] : runs) {
                expected += Hex8(address) + " : " + std::to_string(bytes.size()) + "\n";
            }
            expected += std::to_string(runs.size()) + " entries\n";
        }
        for (int i = 0; i < 10000 && output.text() != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fuzz::check(output.text() == expected, "the worker's text differs from the model's");
        fuzz::check(reader.Stop() == 0, "the worker's result is not 0");
        // Nothing more waits: the connection is still open, or closed by the worker's end.
        char extra;
        fuzz::check(::recv(connection, &extra, 1, MSG_DONTWAIT) <= 0,
                    "the reader sent more than the model's replies");

        std::size_t n = 0;
        for (const auto& [address, bytes] : runs) {
            const std::string name = "trace" + std::to_string(n++) + ".mem";
            std::string file;
            PutBigEndian(file, static_cast<std::uint32_t>(address));
            file.append(bytes.begin(), bytes.end());
            const auto earlier = before.find(name);
            fuzz::check(test_support::file_contents(scratch.path() + name) ==
                            (earlier != before.end() ? earlier->second : file),
                        "a snapshot file differs from the model's");
        }
        fuzz::check(test_support::directory_entries(scratch.path()).size() ==
                        std::max<std::size_t>(before.size(), runs.size()),
                    "files other than the snapshots");
    }
    std::cout.rdbuf(previous);
    return 0;
}
