#include "objfile/program_file_factory.h"

#include <atomic>

namespace {

std::atomic<ProgramFileMaker>& InstalledProgramFileMaker() {
    static std::atomic<ProgramFileMaker> maker{nullptr};
    return maker;
}

} // namespace

void SetProgramFileMaker(ProgramFileMaker maker) {
    InstalledProgramFileMaker().store(maker);
}

ProgramFile* MakeProgramFileObject(CObjFile* file) {
    const ProgramFileMaker maker = InstalledProgramFileMaker().load();
    return file == nullptr || maker == nullptr ? nullptr : maker(file);
}
