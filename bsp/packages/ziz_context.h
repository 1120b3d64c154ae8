#pragma once

// Finding and loading the board support description of one target's core: by an explicitly
// configured package file, by the JTAG identification of its SoC (".soc" files), by its core
// identification (".core_id" files, then the built-in descriptions) or by a legacy core name;
// then from a board or SoC file down to the core's processor through processor links. The
// context keeps what it loaded, so that the memory map, the settings and the register map can
// be read from it, and tells whether any loaded file has changed since.

#include "bsp/model/elements.h"
#include "bsp/model/reg_map.h"
#include "bsp/packages/cached_bsp_file_system.h"
#include "debug/interfaces/memory_access.h"
#include "debug/interfaces/target_core_record.h"
#include "foundation/log/logger.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bsp {

// One file read by a load: its path, its time stamp then, and its document.
struct LoadedFile {
    std::string path;
    std::int32_t time = 0;
    boost::shared_ptr<Doc> doc;
};

class ZizContext {
public:
    // Nothing is loaded yet. Empty search directories stand for DefaultZizDirectories().
    ZizContext(CachedBspFileSystem& file_system, const std::string& target_core_name,
               const TargetCoreRecord& core, std::uint32_t core_id, const std::string& ziz_file,
               const std::vector<std::string>& search_directories);

    // Finds and loads the core's description. False after a failure, whose text is then in
    // lastError (and was logged); true on success and when the load was cancelled.
    bool Load(zel::progress& logger);

    Processor* GetProcessor() const { return loadedProcessor; }
    // Some loaded file that still exists has another time stamp than when it was loaded.
    bool HaveFilesChanged() const;
    // Takes the current time stamps of the loaded files that exist as the loaded ones.
    void ResetFilesChanged();
    std::vector<std::string> GetLoadedFileNames() const;

    std::vector<std::string> searchDirectories;
    // Belongs to its document, which loadedFiles and the file system's cache keep alive.
    Processor* loadedProcessor = nullptr;
    // Stands in where a description holds no processor.
    boost::shared_ptr<Processor> defaultProcessor;
    // The CoreInfo when it describes memory types, else the processor.
    Object* memoryConfiguration = nullptr;
    std::string socName;
    std::string coreName;
    std::vector<LoadedFile> loadedFiles;
    std::string targetCoreName;
    CachedBspFileSystem& fileSystem;
    TargetCoreRecord coreRecord;
    std::uint32_t socIndex = 0;
    std::uint32_t jtagId = 0;
    std::uint32_t coreIndex = 0;
    std::uint32_t coreId = 0;
    bool processorWarningGiven = false;
    std::string lastError;
    // May be replaced before a Load, for a reload with another file.
    std::string zizFile;
    std::shared_ptr<RegMap> registerMap;

private:
    // Visited links: linked file to the file that links it.
    using Visited = std::map<std::string, std::string>;

    boost::shared_ptr<Doc> LoadRecorded(const std::string& path, zel::progress& logger);
    Processor* LoadCoreDescription(const std::string& path, zel::progress& logger,
                                   Visited& visited);
    Processor* LoadFromSoC(const std::string& path, SoC& soc, zel::progress& logger,
                           Visited& visited);
    void TakeMemoryConfiguration(CoreInfo& core, const std::string& path, zel::logger& logger);
    Processor* FindProcessor(const std::string& path, Object& container, zel::progress& logger,
                             Visited& visited);
};

// The package file that describes the context's core; sets socName and coreName when the search
// tells them. Throws LoadError when nothing is found.
std::string FindZiz(ZizContext& context, zel::progress& logger);

// The legacy board table, as words, of the first board of the core's package file; empty when
// there is none (a load error is logged).
std::vector<std::uint32_t> ReadBoardTable(const TargetCoreRecord& core,
                                          CachedBspFileSystem& file_system, zel::progress& logger);

// The core_index-th CoreInfo over the SoCs [first, end), SoC by SoC. Throws std::runtime_error
// naming path when there are fewer.
CoreInfo& FindCoreInfo(const std::string& path, const std::vector<SoC*>& socs,
                       std::uint32_t core_index);

// The first child of that class, or null.
Board* FirstBoard(Object& object);
MemoryType* FirstMemoryType(Object& object);

} // namespace bsp
