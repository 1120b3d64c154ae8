#pragma once

// A thread whose program file holds one of the DWARF fixtures, read by the DWARF readers, for
// the tests of the expression values over real debug information.

#include "debug/download/progress.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/hi_symbol_table.h"

#include <boost/make_shared.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace expr_test {

// The fixture's program file of the name in the manifest; empty when it is not listed.
inline std::string FixtureProgram(const std::string& wanted) {
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    std::string name, elf, walk;
    while (manifest >> name >> elf >> walk)
        if (name == wanted)
            return elf;
    return std::string();
}

// Gives the thread a program-file context holding the fixture program, its tables read with the
// DWARF readers; the context, and in loaded whether the program was read.
inline ProgramFileContext* AttachFixtureProgram(CGenericThread& thread, const std::string& elf,
                                                bool& loaded) {
    auto made = std::make_unique<ProgramFileContext>(
        thread, CObjFileManager::Create(symbols::DwarfTableMaker()));
    ProgramFileContext* context = made.get();
    loaded = context->ProgramFile()->LoadProgram(elf, false, false, false, nullptr).second != 0;
    DummyProgress quiet;
    context->LoadTables(quiet);
    context->useFrame = false;
    thread.SetProgramFileContext(std::move(made));
    return context;
}

struct FixtureThread {
    FixtureThread(const std::string& elf, std::uint32_t addressKind,
                  const ProcessorEntry& core = ProcessorEntry())
        : comms(boost::make_shared<xq_test::model_comms>()),
          thread(comms, xq_test::model_thread::DefaultId(), core, addressKind) {
        context = AttachFixtureProgram(thread, elf, loaded);
    }

    symbols::CHiSymbolTable* Table() const { return context->HiSymbolTable(); }

    // The one global symbol of the name.
    CGenericSymHandle Symbol(const std::string& name) const {
        std::vector<handles::HiSymHandle> found;
        Table()->LookUpAllScopes(name.c_str(), found, 0);
        CGenericSymHandle symbol(context, ProgramFileContext::kHiTableKind);
        if (!found.empty())
            symbol.high = found.front();
        return symbol;
    }

    boost::shared_ptr<xq_test::model_comms> comms;
    xq_test::model_thread thread;
    ProgramFileContext* context = nullptr;
    bool loaded = false;
};

// The fixture program of the name on a 32-bit thread, loaded once for the whole test program.
inline FixtureThread& SharedFixtureThread(const std::string& name) {
    static std::map<std::string, std::unique_ptr<FixtureThread>> loaded;
    std::unique_ptr<FixtureThread>& on = loaded[name];
    if (on == nullptr)
        on = std::make_unique<FixtureThread>(FixtureProgram(name), TargetAddress::kind_32);
    return *on;
}

} // namespace expr_test
