#pragma once

// A program file made of the fuzzer's bytes, loaded as a program load loads it: into a
// multiplexer of its own over a manager with the given symbol tables, the file found as an ELF
// file and the multiplexer's operation context entered. `file` is null when the bytes are no
// program the loader takes.

#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"

#include <cstdint>
#include <memory>
#include <string>

namespace fuzz {

struct loaded_program {
    loaded_program(std::shared_ptr<const RawFileBytes> image,
                   std::shared_ptr<const CSymbolTableMaker> tables, int width)
        : manager(std::move(tables)), mux(CObjFileMux::Create(&manager, 0, width)) {
        const std::uint32_t owner =
            mux->LoadRawFile(std::make_shared<CRawFileFromImageArray>(image), 0).second;
        CObjFile* member = owner == 0 ? nullptr : mux->FileOfOwner(owner);
        file = member != nullptr ? member->AsELFObj() : nullptr;
        if (file != nullptr)
            context = std::make_unique<CObjFileMuxContext>(*mux, "fuzz");
    }

    CObjFileManagerImpl manager;
    std::unique_ptr<CObjFileMux> mux;
    CELFObj* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
};

} // namespace fuzz
