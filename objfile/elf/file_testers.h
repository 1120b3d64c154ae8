#pragma once

// Finding the kind of a raw file: a registry of testers, each holding the creation function of
// one object-file class, tried in turn on the raw file; the first object file that a tester
// makes is the answer.

#include <cstdint>
#include <memory>
#include <string>

class CRawFile;
class CObjFile;
class CObjFileMux;

// One per object-file class, naming the key of the class it derives from (null for the root).
struct ObjFileTypeKey {
    const ObjFileTypeKey* parent;
    const char* name;
};
// The keys of CObjFile (the root) and of CELFObj.
const ObjFileTypeKey& ObjFileKey();
const ObjFileTypeKey& ELFObjKey();

class TCFileTesterBase {
public:
    virtual ~TCFileTesterBase() = default;
};

template <class Result>
class TCFileTester : public TCFileTesterBase {
public:
    // Makes the object of a raw file, or answers a null result when the file is not its kind.
    using Creator = Result (*)(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);

    explicit TCFileTester(Creator creator) : creator_(creator) {}
    virtual Result Test(std::shared_ptr<CRawFile> raw, CObjFileMux& mux) {
        return creator_ ? creator_(std::move(raw), mux) : Result();
    }
    void SetCreator(Creator creator) { creator_ = creator; }

private:
    Creator creator_;
};

using ObjFileTester = TCFileTester<CObjFile*>;

// The creation function of the ELF tester. The ELF reader installs its factory here; until it
// does, the tester runs the identification and the header checks (reporting what they find)
// and makes no object.
void SetELFObjCreator(ObjFileTester::Creator creator);
// The stand-in creation function described above.
CObjFile* CheckELFHeadersOnly(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);

// Opens the raw file and answers the first object file a tester makes from it, or null with the
// reason reported through the multiplexer (47000 when no tester said why). Not for two threads
// at once: callers probe under the object-file manager's lock.
CObjFile* ProbeRawFile(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);

// ProbeRawFile of a file on disk of the given size and time; the raw file lives on only inside
// the object file made from it.
CObjFile* OpenObjFileOnDisk(const std::string& path, CObjFileMux& mux, std::uint64_t size,
                            std::int32_t time);

// The number of keys the registry maps (for the tests of the root tester's self-removal).
std::size_t RegisteredTesterCount();
