#include "objfile/elf/file_testers.h"

#include <map>
#include <vector>

#include "objfile/elf/elf_generics.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/raw_file.h"

const ObjFileTypeKey& ObjFileKey() {
    static const ObjFileTypeKey key{nullptr, "CObjFile"};
    return key;
}

const ObjFileTypeKey& ELFObjKey() {
    static const ObjFileTypeKey key{&ObjFileKey(), "CELFObj"};
    return key;
}

namespace {

CObjFile* test_root(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);

struct tester_state {
    std::map<const ObjFileTypeKey*, ObjFileTester*> registry;
    std::vector<const ObjFileTypeKey*> chain;
    ObjFileTester root{test_root};
    ObjFileTester elf{CheckELFHeadersOnly};
};

tester_state& state() {
    static tester_state s;
    return s;
}

// The keys to try: the ELF key's ancestors first, root first, each once.
void rebuild_chain() {
    std::vector<const ObjFileTypeKey*>& chain = state().chain;
    chain.clear();
    std::vector<const ObjFileTypeKey*> line;
    for (const ObjFileTypeKey* k = &ELFObjKey(); k != nullptr; k = k->parent)
        line.insert(line.begin(), k);
    for (const ObjFileTypeKey* k : line) {
        bool seen = false;
        for (const ObjFileTypeKey* c : chain)
            seen = seen || c == k;
        if (!seen)
            chain.push_back(k);
    }
}

// Runs the registered tester of each chained key in turn; the first object made is the answer.
CObjFile* walk_chain(const std::shared_ptr<CRawFile>& raw, CObjFileMux& mux) {
    tester_state& s = state();
    // The chain is rebuilt only at the start of a probe; a copy keeps the walk independent of
    // the registry changes that testers make on the way.
    const std::vector<const ObjFileTypeKey*> chain = s.chain;
    for (const ObjFileTypeKey* key : chain) {
        const auto found = s.registry.find(key);
        if (found == s.registry.end())
            continue;
        if (CObjFile* file = found->second->Test(raw, mux))
            return file->AsObjFile();
    }
    return nullptr;
}

// The root tester takes itself out of the registry so that its own walk does not re-enter it,
// and brings in the ELF tester.
CObjFile* test_root(std::shared_ptr<CRawFile> raw, CObjFileMux& mux) {
    tester_state& s = state();
    s.registry.erase(&ObjFileKey());
    s.registry[&ELFObjKey()] = &s.elf;
    return walk_chain(raw, mux);
}

} // namespace

void SetELFObjCreator(ObjFileTester::Creator creator) {
    state().elf.SetCreator(creator ? creator : CheckELFHeadersOnly);
}

CObjFile* CheckELFHeadersOnly(std::shared_ptr<CRawFile> raw, CObjFileMux& mux) {
    if (!raw)
        return nullptr;
    std::shared_ptr<CELFGenericsBase> generics = ReadELFIdentification(*raw, mux);
    std::uint32_t machine = 0;
    if (generics)
        ReadELFHeaders(*raw, mux, *generics, machine);
    return nullptr;
}

CObjFile* ProbeRawFile(std::shared_ptr<CRawFile> raw, CObjFileMux& mux) {
    tester_state& s = state();
    rebuild_chain();
    if (!raw || !raw->Open()) {
        mux.ReportError(47000, "unable to open file", false);
        return nullptr;
    }
    s.registry[&ObjFileKey()] = &s.root;
    if (CObjFile* file = walk_chain(raw, mux))
        return file;
    if (mux.ErrorNumber() == 0) {
        mux.ReportError(47000, "", false);
        mux.SetProcessingStatus(1);
    }
    return nullptr;
}

CObjFile* OpenObjFileOnDisk(const std::string& path, CObjFileMux& mux, std::uint64_t size,
                            std::int32_t time) {
    return ProbeRawFile(std::make_shared<CRawFileOnDisk>(path, size, time), mux);
}

std::size_t RegisteredTesterCount() {
    return state().registry.size();
}
