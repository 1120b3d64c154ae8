#pragma once

// What the GDB reply fuzz program does with a client, in the order a debugger would: build it
// (negotiation, thread selection, description), list its threads (the process set-up: auxiliary
// vector, dynamic linker image, qSymbol), read registers, memory, libraries, the link map and a
// string, ask the shader objects, set and clear a breakpoint, write a register and memory, upload
// a file and kill everything. A failed request (ClientError) ends only that request. The same
// walk over a recording transport against a real server gives the program its seeds, so that
// each recorded reply answers the request it answered there.

#include "debug/gdb/gdb_client.h"
#include "fuzz/fuzz_input.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

template <typename Step>
void gdb_step(Step step) {
    try {
        step();
    } catch (const CGDBClient::ClientError&) {
    }
}

inline void gdb_reply_walk(std::shared_ptr<CGdbTransport> transport, bool big_endian) {
    std::unique_ptr<CGDBClient> made;
    try {
        made = std::make_unique<CGDBClient>(std::move(transport));
    } catch (const CGDBClient::ClientError&) {
        return;
    }
    CGDBClient& client = *made;
    client.SetTargetBigEndian(big_endian);
    gdb_step([&] {
        for (const std::string& id : client.UpdateThreadList())
            check(!id.empty() || client.Threads().size() == 1, "an empty thread id was listed");
    });
    gdb_step([&] { client.ReadAllRegisters(); });
    gdb_step([&] { client.ReadRegister(0x25); });
    gdb_step([&] {
        std::vector<std::uint8_t> bytes(64);
        std::uint32_t read = 0;
        client.ReadMemory(client.LinkerDebugStructure(), 64, bytes.data(), read);
        check(read <= 64, "a memory read gave more than it asked for");
    });
    gdb_step([&] {
        std::vector<std::uint8_t> buffer(4096);
        std::size_t length = 0;
        if (client.ReadLibrariesSvr4(buffer.data(), buffer.size(), length))
            check(length <= buffer.size() - 4, "library records overran their buffer");
    });
    gdb_step([&] {
        const std::string block = client.ReadLinkMap();
        check(block.size() >= 4, "a library block without its header");
    });
    gdb_step([&] {
        check(client.ReadCString(client.LinkerBreakpoint()).size() <= CGDBClient::kMaxCString,
              "a string past its bound");
    });
    gdb_step([&] { client.ServeSymbolLookups(nullptr); });
    gdb_step([&] {
        std::string text;
        std::uint32_t size = 0;
        if (client.ShaderDisassemble(TargetAddress(0x100, 1), text, size, big_endian))
            check(size <= 255 && text.size() <= 512, "a disassembly past its reply");
        std::uint32_t valid = 0;
        client.ReadInstancesValid(valid, !big_endian);
    });
    gdb_step([&] {
        client.InsertBreakpoint(0, TargetAddress(0x400100, 1), 4, false);
        client.RemoveBreakpoint(0, TargetAddress(0x400100, 1), 4, false);
    });
    gdb_step([&] { client.WriteRegister(0x25, std::string(4, '\x11')); });
    gdb_step([&] {
        std::uint32_t written = 0;
        client.WriteMemory(TargetAddress(0x400100, 1), 8, "}#$*abcd", written);
        check(written <= 8, "a memory write wrote more than it was given");
    });
    gdb_step([&] { client.UploadFile("/host/upload.bin", "}#$*data", 8); });
    gdb_step([&] { client.KillAll(); });
}

} // namespace fuzz
