/*
 * Builds a multiplexer with the main program loaded first, then places further files in it at
 * offsets the caller picks. An owner id of 0 marks a failed load, which fails the test but lets it
 * run on.
 */
#include "objfile/tests/support/loaded_program.h"

#include <gtest/gtest.h>

namespace objfile_testing {

LoadedProgram::LoadedProgram(CObjFileManagerImpl& manager, int lock, const std::string& main)
    : mux(CObjFileMux::Create(&manager, lock, 0)) {
    main_owner = mux->LoadProgram(main, true, false, false, nullptr).second;
    EXPECT_NE(main_owner, 0u) << main << ": " << mux->ErrorText() << " " << mux->ErrorDetail();
    mux->HiSymbolTable();
}

std::uint32_t LoadedProgram::Add(const std::string& path, std::uint64_t offset) {
    const std::uint32_t owner = mux->LoadSharedObject(path, offset, nullptr, nullptr, true);
    EXPECT_NE(owner, 0u) << path << ": " << mux->ErrorText() << " " << mux->ErrorDetail();
    return owner;
}

} // namespace objfile_testing
