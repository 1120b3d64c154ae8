/*
 * Chooses the hardware description file for one target core and loads it into a ZizContext.
 * FindZiz settles the file name from an explicit setting, the JTAG ID, the core ID or the core
 * name, in that order. Load resets the context, calls FindZiz, resolves the name to a path and
 * hands it to LoadCoreDescription, which narrows a board or SoC down to one core; FindProcessor
 * then takes the processor there or follows a link back into LoadCoreDescription. The results are
 * raw pointers into documents that loadedFiles keeps alive, so they hold only until the next Load.
 * ReadBoardTable works apart from the context and turns a core's board file into a legacy table.
 */
#include "bsp/packages/ziz_context.h"

#include "bsp/loader/builtin_register_files.h"
#include "bsp/loader/document_loader.h"
#include "bsp/loader/legacy_table_from_board.h"
#include "bsp/model/errors.h"
#include "bsp/packages/ziz_files.h"
#include "foundation/text/regex.h"
#include "library/path_value.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/format.hpp>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace bsp {

namespace {

// Two formatters share this block. Messages that print a JTAG or core ID go through FormatIds and
// so need printf syntax with unsigned arguments; the other messages with placeholders go through
// boost::format. A message moved from one to the other can change its padding.
const char* const kLookingForSoc = "Looking for SoC with jtag ID = 0x%8.8x";
const char* const kLookingForCore = "Looking for core with ID = 0x%08x";
const char* const kFailedReading = "Failed reading %s : %s";
const char* const kFoundCoreIdFile = "Found matching core id file %s, referencing %s";
const char* const kLegacyCore = "Legacy core (%s) with no core ID or PRId, using ZIZ %s";
const char* const kNoIds =
    "This device has no Core ID or JTAG ID so automatic detection is not possible.";
const char* const kNoCoreIdMatch =
    "No matching .core_id  file found for Core ID 0x%08x, and this device has no JTAG ID.";
const char* const kNoSocMatch =
    "No matching .soc file found for JTAG ID 0x%08x, and this core has no Core ID.";
const char* const kNoMatch = "No matching .soc file found for JTAG ID 0x%08x, and no matching "
                             ".core_id file found for Core ID 0x%08x.";
const char* const kUsingSoc = "Using soc name %s";
const char* const kUsingCore = "Using core name %s";
const char* const kLookingForFile = "Looking for core file %s";
const char* const kNothingFound = "No Board, SoC, Processor, or ProcessorLink found in ";
const char* const kFewerSocs =
    "%s : This ZIZ has information on only %s but this SoC has soc_index=%d (zero indexed).\n"
    "This is most likely because you are using the wrong ZIZ for this target. It may also \n"
    "mean that the probe firmware has been updated to improve SoC support and has detected\n"
    "more SoCs that it was able to previously.";
const char* const kNoSocs = "%s : This ZIZ has no information on any SoCs.";
const char* const kFewerCores = "%s : Board/SoC has %s but this core is core_index=%d.";
const char* const kNoCores = "%s : Board/SoC has no cores.";
const char* const kMemoryFromCoreInfo = "Loading memory configuration from CoreInfo ";
const char* const kFromBoard =
    "Loading %s Processor ZIZ from Board %s (soc_index=%d, core_index=%d)";
const char* const kFromSoc = "Loading %s Processor ZIZ from SoC %s";
const char* const kIncompatible = "The processor in this SOC's hardware definition does not "
                                  "appear to be compatible with a ";
const char* const kEmptyLink = " contains an empty filename.";
const char* const kCircular = "Circular reference found:\n";
const char* const kFollowingLink = "Following ProcessorLink to %s";
const char* const kNoProcessor = "%s : %s %s contains no Processor or ProcessorLink.";

// Core names of older cores that report no identification, and their package files. Each
// expression must match the whole name, without regard to case.
struct LegacyCore {
    const char* expression;
    const char* file;
};
// Tried from top to bottom, and the first match wins. "korva-121-7" gives wob120.xml, while
// "KORVA-121" does not match because the hyphen and digits after it are required. "jov", "jov220"
// and "jov-220" all give jov220.xml.
const std::array<LegacyCore, 5> kLegacyCores = {{
    {"KORVA-12[012]-\\d+$", "wob120.xml"},
    {"PYRN-1[12][012](-\\d+)?$", "pyrn120.xml"},
    {"jov(?:-?220)?$", "jov220.xml"},
    {"jov-?230$", "jov230.xml"},
    {"jov-?3[12]0$", "jov310.xml"},
}};

// The printf reading of the identification messages ("%8.8x" pads with zeros, which boost.format
// does not do for a precision).
std::string FormatIds(const char* format, std::uint32_t first, std::uint32_t second = 0) {
    char text[256];
    // Formats with one placeholder ignore the second argument. Text beyond the buffer would be cut
    // off, not written past its end.
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

bool HasId(std::uint32_t id) {
    // All zeros and all ones both count as "no ID", so neither value starts a search or appears in
    // a failure message as a real ID.
    return id != 0 && id != 0xFFFFFFFFu;
}

// "1 SoC", "2 cores".
std::string Counted(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Gives a pointer to the child itself, not to a copy, or null if there is no child of this type.
// It is valid only while the object lives.
template <class T>
T* FirstOfType(Object& object) {
    auto range = ChildrenOfType<T>(object);
    auto it = range.begin();
    return it == range.end() ? nullptr : &*it;
}

std::vector<SoC*> SocsOf(Object& object) {
    std::vector<SoC*> socs;
    for (SoC& soc : ChildrenOfType<SoC>(object)) {
        socs.push_back(&soc);
    }
    return socs;
}

// A candidate file of the search; a load that fails with Error is logged and gives none, so
// that the search goes on with the next file.
template <class Error>
boost::shared_ptr<Doc> LoadCandidate(CachedBspFileSystem& file_system, const std::string& file,
                                     zel::progress& logger) {
    // Exceptions of types other than Error pass through and end the whole search. The file time is
    // dropped and the file is not added to loadedFiles, so candidates that were merely looked at
    // are not watched for changes.
    try {
        return file_system.Load(file, logger).first;
    } catch (const Error& e) {
        logger.error((boost::format(kFailedReading) % file % e.what()).str());
        return {};
    }
}

} // namespace

Board* FirstBoard(Object& object) {
    return FirstOfType<Board>(object);
}
MemoryType* FirstMemoryType(Object& object) {
    return FirstOfType<MemoryType>(object);
}

// Numbers the cores straight through all given SoCs, in list order. With SoCs of 2 and 3 cores,
// index 3 is the second core of the second SoC. If the index is too high, count has reached the
// total, here 5, which the error message reports. The result is never null: an empty list or a
// missing core throws std::runtime_error.
CoreInfo& FindCoreInfo(const std::string& path, const std::vector<SoC*>& socs,
                       std::uint32_t core_index) {
    std::size_t count = 0;
    for (SoC* soc : socs) {
        for (CoreInfo& core : ChildrenOfType<CoreInfo>(*soc)) {
            if (count == core_index) {
                return core;
            }
            ++count;
        }
    }
    if (count == 0) {
        throw std::runtime_error((boost::format(kNoCores) % path).str());
    }
    throw std::runtime_error(
        (boost::format(kFewerCores) % path % Counted(count, "core") % core_index).str());
}

// No file is read here; until Load succeeds, registerMap describes defaultProcessor. Members are
// initialized in the order of their declaration in the class, so defaultProcessor must stay
// declared before registerMap, which dereferences it.
ZizContext::ZizContext(CachedBspFileSystem& file_system, const std::string& target_core_name,
                       const TargetCoreRecord& core, std::uint32_t core_id,
                       const std::string& ziz_file,
                       const std::vector<std::string>& search_directories)
    : searchDirectories(search_directories.empty() ? DefaultZizDirectories() : search_directories),
      defaultProcessor(new Processor), targetCoreName(target_core_name), fileSystem(file_system),
      coreRecord(core), socIndex(core.socIndex), jtagId(core.jtagId), coreIndex(core.coreIndex),
      coreId(core_id), zizFile(ziz_file), registerMap(std::make_shared<RegMap>(*defaultProcessor)) {
}

// Besides returning the file name, a search by ID stores the names it finds in context.socName and
// context.coreName, which Load then logs. The result may be a bare or internal name that still has
// to be resolved. Throws LoadError if no step finds a file.
std::string FindZiz(ZizContext& context, zel::progress& logger) {
    // An explicit file wins without any comparison of IDs.
    if (!context.zizFile.empty()) {
        return context.zizFile;
    }

    if (HasId(context.jtagId)) {
        logger.info(FormatIds(kLookingForSoc, context.jtagId));
        for (const std::string& file :
             ListZizFiles("*.soc", context.searchDirectories, context.fileSystem)) {
            const boost::shared_ptr<Doc> document =
                LoadCandidate<LoadError>(context.fileSystem, file, logger);
            if (!document) {
                continue;
            }
            const std::vector<SoC*> socs = SocsOf(*document);
            for (std::size_t i = 0; i < socs.size(); ++i) {
                if (SocJtagId(*socs[i]) == context.jtagId) {
                    // Only the matching SoC is passed, so coreIndex counts from that SoC's first
                    // core. If it has too few cores, the exception leaves FindZiz and no further
                    // .soc file is tried.
                    CoreInfo& core = FindCoreInfo(file, {socs[i]}, context.coreIndex);
                    context.socName = socs[i]->GetName();
                    context.coreName = core.GetName();
                    return file;
                }
            }
        }
    }

    if (HasId(context.coreId)) {
        logger.info(FormatIds(kLookingForCore, context.coreId));
        for (const std::string& file :
             ListZizFiles("*.core_id", context.searchDirectories, context.fileSystem)) {
            // Here every std::runtime_error skips the file, whereas the .soc search skips only on
            // LoadError.
            const boost::shared_ptr<Doc> document =
                LoadCandidate<std::runtime_error>(context.fileSystem, file, logger);
            if (!document) {
                continue;
            }
            for (const CoreID& id : ChildrenOfType<CoreID>(*document)) {
                if (id.coreIdValue == context.coreId) {
                    // The .core_id file merely points to the description: the path it references
                    // is returned, not the file itself.
                    const std::string referenced = path_util::JoinPath(id.path, '/');
                    logger.info((boost::format(kFoundCoreIdFile) % file % referenced).str());
                    context.coreName = id.GetName();
                    // A core ID identifies no SoC, so a name left from earlier must not remain.
                    context.socName.clear();
                    return referenced;
                }
            }
        }
        // Consulted only after the .core_id files, so a file in the search directories takes
        // precedence over a built-in entry with the same ID. An empty second string means there is
        // no entry.
        const std::pair<std::string, std::string> builtin = LookupInternalCore(context.coreId);
        if (!builtin.second.empty()) {
            context.coreName = builtin.first;
            return builtin.second;
        }
    }

    // Reached also when the device has IDs but nothing matched them; the name alone decides here.
    for (const LegacyCore& legacy : kLegacyCores) {
        const zel::regex expression(legacy.expression, zel::regex::perl | zel::regex::icase);
        if (zel::regex_match(context.targetCoreName, expression)) {
            logger.info((boost::format(kLegacyCore) % context.targetCoreName % legacy.file).str());
            return legacy.file;
        }
    }

    // Each test picks the message for the IDs that are present. With JTAG ID 0 and core ID 0x1234,
    // the second test throws and prints 0x00001234. The last throw is reached only when both IDs
    // exist.
    if (!HasId(context.jtagId) && !HasId(context.coreId)) {
        throw LoadError(kNoIds);
    }
    if (!HasId(context.jtagId)) {
        throw LoadError(FormatIds(kNoCoreIdMatch, context.coreId));
    }
    if (!HasId(context.coreId)) {
        throw LoadError(FormatIds(kNoSocMatch, context.jtagId));
    }
    throw LoadError(FormatIds(kNoMatch, context.jtagId, context.coreId));
}

// Returns false on a std::runtime_error, with its text in lastError and both result pointers null.
// A LoadAborted during search or loading gives true with an empty lastError and loadedProcessor
// still null, so callers must check the pointer and not rely on the return value alone. Files
// recorded before a failure stay in loadedFiles.
bool ZizContext::Load(zel::progress& logger) {
    processorWarningGiven = false;
    lastError.clear();
    socName.clear();
    coreName.clear();
    // This gives up the references that keep the previous documents alive, so the pointers into
    // them are cleared along with it.
    loadedFiles.clear();
    loadedProcessor = nullptr;
    memoryConfiguration = nullptr;
    // Provides a usable map even if the load fails; it is replaced only once a processor has been
    // found.
    registerMap = std::make_shared<RegMap>(*defaultProcessor);
    try {
        std::string file = FindZiz(*this, logger);
        if (!socName.empty()) {
            logger.info((boost::format(kUsingSoc) % socName).str());
        }
        if (!coreName.empty()) {
            logger.info((boost::format(kUsingCore) % coreName).str());
        }
        logger.info((boost::format(kLookingForFile) % file).str());
        // Internal names are not paths, so they skip the directory search.
        if (!IsInternalName(file)) {
            file = ResolveZizFile(file, searchDirectories, fileSystem);
            // The path is used from here on in messages, in loadedFiles and as the starting point
            // for links, so "a\b.xml" becomes "a/b.xml" first.
            boost::algorithm::replace_all(file, "\\", "/");
        }
        Visited visited;
        loadedProcessor = LoadCoreDescription(file, logger, visited);
        // No core on the way supplied memory types, so the processor itself serves as the memory
        // configuration.
        if (memoryConfiguration == nullptr) {
            memoryConfiguration = loadedProcessor;
        }
        registerMap = std::make_shared<RegMap>(*loadedProcessor);
    } catch (const LoadAborted&) {
        return true;
    } catch (const std::runtime_error& e) {
        logger.error(e.what());
        lastError = e.what();
        loadedProcessor = nullptr;
        memoryConfiguration = nullptr;
        return false;
    }
    return true;
}

boost::shared_ptr<Doc> ZizContext::LoadRecorded(const std::string& path, zel::progress& logger) {
    const std::pair<boost::shared_ptr<Doc>, std::int32_t> loaded = fileSystem.Load(path, logger);
    // The stored document pointer is what keeps loadedProcessor and memoryConfiguration valid
    // after the local references are gone. The stored time is the baseline for HaveFilesChanged.
    loadedFiles.push_back({path, loaded.second, loaded.first});
    return loaded.first;
}

// A Board takes precedence over a SoC, and a document with neither is searched directly for a
// processor. Because links lead back here, a linked file may itself be a board or SoC; its names
// then replace those set earlier.
Processor* ZizContext::LoadCoreDescription(const std::string& path, zel::progress& logger,
                                           Visited& visited) {
    const boost::shared_ptr<Doc> document = LoadRecorded(path, logger);
    if (!document) {
        throw LoadError(kNothingFound + path);
    }
    if (Board* board = FirstBoard(*document)) {
        std::vector<SoC*> socs = SocsOf(*board);
        // Decides what coreIndex counts. On a board whose SoCs have 2 and 4 cores, socIndex 1 and
        // coreIndex 1 select the second core of the second SoC; without selection by index, the
        // same coreIndex gives the second core of the first SoC.
        if (coreRecord.selectSocByIndex) {
            if (socs.empty()) {
                throw std::runtime_error((boost::format(kNoSocs) % path).str());
            }
            // Indexes start at zero, so an index equal to the size is already out of range and
            // must be caught before the access below.
            if (socIndex >= socs.size()) {
                throw std::runtime_error(
                    (boost::format(kFewerSocs) % path % Counted(socs.size(), "SoC") % socIndex)
                        .str());
            }
            socs = {socs[socIndex]};
        }
        CoreInfo& core = FindCoreInfo(path, socs, coreIndex);
        socName = socs.front()->GetName();
        coreName = core.GetName();
        TakeMemoryConfiguration(core, path, logger);
        logger.info(
            (boost::format(kFromBoard) % coreName % board->GetName() % socIndex % coreIndex).str());
        return FindProcessor(path, core, logger, visited);
    }
    if (SoC* soc = FirstOfType<SoC>(*document)) {
        return LoadFromSoC(path, *soc, logger, visited);
    }
    return FindProcessor(path, *document, logger, visited);
}

// Used when the document has no Board. socIndex is not consulted, and coreIndex counts within this
// SoC alone.
Processor* ZizContext::LoadFromSoC(const std::string& path, SoC& soc, zel::progress& logger,
                                   Visited& visited) {
    CoreInfo& core = FindCoreInfo(path, {&soc}, coreIndex);
    socName = soc.GetName();
    coreName = core.GetName();
    TakeMemoryConfiguration(core, path, logger);
    logger.info((boost::format(kFromSoc) % coreName % soc.GetName()).str());
    return FindProcessor(path, core, logger, visited);
}

// Needs coreName to be set already, for the message. A core without memory types leaves the
// earlier choice in place, while one with them, reached later through a link, replaces it.
void ZizContext::TakeMemoryConfiguration(CoreInfo& core, const std::string& path,
                                         zel::logger& logger) {
    if (FirstMemoryType(core) != nullptr) {
        logger.info(kMemoryFromCoreInfo + coreName + " in " + path);
        memoryConfiguration = &core;
    }
}

// Never returns null: without a processor or a usable link it falls back to defaultProcessor, and
// Load still succeeds. A Processor in the container takes precedence over a ProcessorLink.
Processor* ZizContext::FindProcessor(const std::string& path, Object& container,
                                     zel::progress& logger, Visited& visited) {
    if (Processor* processor = FirstOfType<Processor>(container)) {
        // A name mismatch only warns, and at most once per Load; the processor is used all the
        // same.
        if (!processor->MatchesName(targetCoreName) && !processorWarningGiven) {
            processorWarningGiven = true;
            logger.warning(kIncompatible + targetCoreName);
        }
        return processor;
    }
    if (ProcessorLink* link = FirstOfType<ProcessorLink>(container)) {
        const std::string linked_name = path_util::JoinPath(link->path, '/');
        if (linked_name.empty()) {
            logger.info(path + " : ProcessorLink " + link->GetName() + kEmptyLink);
            return defaultProcessor.get();
        }
        const std::string linked =
            ResolveLinkedFile(path, linked_name, searchDirectories, fileSystem);
        // Maps each link target to the file that links to it, and a target seen twice means a
        // loop. The starting file is not entered at first: for A -> B -> A, B and then A are
        // added, and the second link to B fails and lists both steps. Without this check the
        // recursion would not end.
        if (!visited.emplace(linked, path).second) {
            std::string text = kCircular;
            bool first = true;
            for (const auto& entry : visited) {
                if (!first) {
                    text += "\n";
                }
                first = false;
                text += "  " + entry.second + " -> " + entry.first;
            }
            throw LoadError(text);
        }
        logger.info((boost::format(kFollowingLink) % linked).str());
        return LoadCoreDescription(linked, logger, visited);
    }
    logger.info((boost::format(kNoProcessor) % path %
                 (container.GetType() == kDocType ? "Document" : "CoreInfo") % container.GetName())
                    .str());
    return defaultProcessor.get();
}

// An empty result covers several cases: no file for the core, no document or Board, a board
// without configuration, an aborted load and a failed load. Only a LoadError is logged; other
// exceptions reach the caller.
std::vector<std::uint32_t> ReadBoardTable(const TargetCoreRecord& core,
                                          CachedBspFileSystem& file_system, zel::progress& logger) {
    const std::string file = ZizFileOfCore(core);
    if (file.empty()) {
        return {};
    }
    try {
        // Must outlive the conversion below, since board points into this document.
        const boost::shared_ptr<Doc> document = file_system.Load(file, logger).first;
        Board* board = document ? FirstBoard(*document) : nullptr;
        if (board == nullptr) {
            return {};
        }
        return WriteLegacyBoardTable(LegacyTableFromBoard(*board, logger));
    } catch (const BoardContainsNoConfigurationError&) {
        return {};
    } catch (const LoadAborted&) {
        return {};
    } catch (const LoadError& e) {
        logger.error(e.what());
        return {};
    }
}

bool ZizContext::HaveFilesChanged() const {
    for (const LoadedFile& file : loadedFiles) {
        // A file that no longer exists counts as unchanged. Any difference in time counts as a
        // change, including an older time.
        if (fileSystem.exists(file.path) && FileTime(file.path) != file.time) {
            return true;
        }
    }
    return false;
}

// Accepts the present state without reloading anything. If a file was recorded with time 100 and
// now has 120, HaveFilesChanged gives true before this call and false after it. A missing file
// keeps its old time, so its return with another time is still noticed.
void ZizContext::ResetFilesChanged() {
    for (LoadedFile& file : loadedFiles) {
        if (fileSystem.exists(file.path)) {
            file.time = FileTime(file.path);
        }
    }
}

// Names come in load order, with the starting file before the files it links to. After a circular
// reference the same name can appear twice.
std::vector<std::string> ZizContext::GetLoadedFileNames() const {
    std::vector<std::string> names;
    for (const LoadedFile& file : loadedFiles) {
        names.push_back(file.path);
    }
    return names;
}

} // namespace bsp
