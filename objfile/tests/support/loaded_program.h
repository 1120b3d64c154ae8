#pragma once

// A multiplexer over ELF files read from disk, as a debugger session loads them: the main
// program at offset 0 and further files at offsets of their own.

#include <cstdint>
#include <memory>
#include <string>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"

namespace objfile_testing {

struct LoadedProgram {
    // Files of programs of one manager are shared between them.
    LoadedProgram(CObjFileManagerImpl& manager, int lock, const std::string& main);
    // The owner id of the file placed at the offset; fails the test when it does not load.
    std::uint32_t Add(const std::string& path, std::uint64_t offset);

    std::unique_ptr<CObjFileMux> mux;
    std::uint32_t main_owner = 0;
};

} // namespace objfile_testing
