#pragma once

// The path of one of the ELF fixtures that testing/elf_fixtures builds, by its name; tests that
// include this link the fixtures.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "elf_fixtures.h"

namespace objfile_testing {

inline std::string ElfFixturePath(const char* name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        if (std::strcmp(f.name, name) == 0)
            return f.path;
    ADD_FAILURE() << "no fixture " << name;
    return std::string();
}

} // namespace objfile_testing
