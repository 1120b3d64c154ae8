#include "objfile/tests/support/fake_program.h"

#include <gtest/gtest.h>

#include <string>

#include "symbols/symbol_table_maker.h"

namespace objfile_testing {

FakeProgram::FakeProgram(std::vector<FakeSection> sections)
    : manager(symbols::TableMaker()), mux(CObjFileMux::Create(&manager, 0, 1)) {
    manager.SetPathOpener([sections](const std::string& path, CObjFileMux& m) {
        return std::make_shared<FakeObjFile>(std::make_shared<NamedRawFile>(path, 1), m, sections);
    });
    EXPECT_EQ(mux->LoadProgram("main.elf", true, true, false, nullptr).second, 1u);
    file = std::static_pointer_cast<FakeObjFile>(manager.Load("main.elf", *mux));
}

} // namespace objfile_testing
