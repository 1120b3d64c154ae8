#pragma once

// A main program of a fake object file, adopted by the multiplexer of its own manager, so that
// its reporter is the object file's own and what it reports reaches the multiplexer.

#include <memory>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/fake_obj_file.h"

namespace objfile_testing {

struct FakeProgram {
    // The file "main.elf" with the sections; fails the test when it does not load.
    explicit FakeProgram(std::vector<FakeSection> sections = {});

    CObjFileManagerImpl manager;
    std::unique_ptr<CObjFileMux> mux;
    std::shared_ptr<FakeObjFile> file;
};

} // namespace objfile_testing
