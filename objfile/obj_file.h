#pragma once

// The program-file interface through which the symbol layer, the program-file view, the
// download and the script handler reach a loaded file: its tables, its description, its
// overlays and its display and processing settings. The ELF reader, the file without debug
// information, the extended file and the multiplexer over a set of files implement it.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/numbers/target_address.h"
#include "objfile/brenmoor_progress.h"
#include "objfile/handles.h"

class CRawFile;
class CObjFile;
class CObjFileMux;
class CExtendedObjFile;
class ExtendedDescriptions;
class CELFObj;
class CSectionTable;
namespace symbols {
class CLoSymbolTable;
class CHiSymbolTable;
class CFileTable;
} // namespace symbols
class CObjFileProgress;
class CRawReporter;

class CObjFileBase {
public:
    CObjFileBase() = default;
    explicit CObjFileBase(std::shared_ptr<CRawFile> raw) : raw_(std::move(raw)) {}
    CObjFileBase(const CObjFileBase&) = delete;
    CObjFileBase& operator=(const CObjFileBase&) = delete;
    virtual ~CObjFileBase();

    virtual CExtendedObjFile* AsExtendedObjFile() { return nullptr; }
    virtual void SetObjFileMux(CObjFileMux* mux) { mux_ = mux; }

    // The owning multiplexer; a file that none has adopted cannot report problems, so this
    // throws ObjFile::internal_processing_error.
    CObjFileMux& ObjFileMux() const;
    CObjFileMux* OwningMux() const { return mux_; }
    const std::shared_ptr<CRawFile>& RawFile() const { return raw_; }

private:
    std::shared_ptr<CRawFile> raw_;
    CObjFileMux* mux_ = nullptr;
};

// The description of a program file that `Information` answers.
struct ObjFileDescription {
    std::int32_t address_kind = 0;
    std::int32_t word = 2;
    std::int32_t family = 0;
    std::int32_t abi = 9;
    std::int32_t byte_order = 0;
    std::int32_t architecture = 0;
    std::int32_t extensions = 0;
    bool load_addresses_match = false;
};
// The family word, the address width and the byte order, separated by blanks.
std::ostream& operator<<(std::ostream& out, const ObjFileDescription& d);

// One warning of the current load, as the multiplexer records it.
struct ObjFileWarning {
    std::int32_t number = 0;
    std::string text;
    std::string detail;
    std::string explanation;
};
using ObjFileWarnings = std::vector<ObjFileWarning>;

// One member of a multiplexer: its name and the base address it was placed at.
struct ObjFileMember {
    std::string name;
    TargetAddress base;
};
using ObjFileMembers = std::vector<ObjFileMember>;

class CObjFile : public CObjFileBase {
public:
    struct setting_s {
        bool suppress_all_warnings = false;
        bool suppress_after_first_warning = false;
        std::int32_t operating_mode = 0;
        bool display_elf_header = false;
        bool display_raw_symbol_table = false;
        bool display_raw_section_table = false;
        bool display_scope_map = false;
        bool display_symbol_map = false;
        bool display_symbol_die_map = false;
        bool die_map_for_all_symbols = true;
        bool follow_ref_chain = false;
        bool display_elements = false;
        bool display_temp_saddr_scope = false;
        bool display_temp_addr_scope = false;
        bool display_addr_scope = false;
        bool display_temp_addr_file_line = false;
        bool display_temp_addr_file_line_scope = false;
        bool display_temp_scope_addrs = false;
        bool display_scope_addrs = false;
        bool display_addr_file_line_scope = false;
        bool display_file_line_index = false;
        bool display_temp_file_line_index = false;
        bool display_labels = false;
        bool display_symbol_names = false;
        bool display_producer_overlay_map = false;
        bool display_file_symbols_die_map = false;
        bool display_file_map = false;
        std::uint64_t symbol_map_offset = 0;
        bool display_namespace_map = false;
        bool display_proxy_static_map = false;
        bool display_static_proxy_map = false;
        std::vector<std::uint64_t> symbol_die_offsets;
        // The .debug_info offset ranges {first, last} that the raw symbol dump prints.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> symbol_offset_ranges;
        bool interactive = false;
        bool display_anonymous_members_tree = false;
        bool display_anonymous_members_type_chains = false;
        bool display_one_definition_violations = false;
        bool display_declaration_coordinates = false;
        bool display_memory_stats = false;
        bool display_temp_macro_map = false;
        bool display_macro_map = false;
        bool display_frames_map = false;
        bool load_macros = true;
        bool no_source = false;
    };

    // Without a file and without an owner: the file keeps settings of its own.
    CObjFile();
    // For an owner, whose settings it shares.
    explicit CObjFile(CObjFileMux& owner);
    // From a raw file for a multiplexer: the settings are shared, the owner stays unset until
    // the multiplexer adopts the file, and the file reports through a reporter of its own.
    CObjFile(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);
    ~CObjFile() override;

    virtual void SetAddressTranslator(CBrenmoorAddressTranslatorInterface*) {}
    virtual void ResetAddressTranslator() {}
    virtual const ObjFileWarnings& Warnings();
    virtual void ClearWarnings() {}
    virtual CSectionTable* SectionTable() = 0;
    virtual symbols::CLoSymbolTable* LoSymbolTable() = 0;
    virtual symbols::CLoSymbolTable* DynamicLoSymbolTable() = 0;
    virtual symbols::CHiSymbolTable* HiSymbolTable() = 0;
    virtual symbols::CFileTable* FileTable() = 0;
    virtual bool HasSymbols() {
        return GetLoSymbolTable() != nullptr || GetHiSymbolTable() != nullptr;
    }
    virtual symbols::CLoSymbolTable* GetLoSymbolTable() { return LoSymbolTable(); }
    virtual symbols::CHiSymbolTable* GetHiSymbolTable() { return HiSymbolTable(); }
    // Hands the descriptions that this file keeps outside its debug information to the
    // multiplexer's extended file; without any, nothing.
    virtual void GiveExtendedDescriptions(ExtendedDescriptions&) {}
    virtual bool HasFilesInfo() = 0;
    virtual bool HasDSPTypes() { return false; }
    virtual CObjFile* AsObjFile() { return this; }
    virtual int address_kind() = 0;
    virtual int endian() { return 0; }
    virtual int Kind() { return 2; }
    virtual int ABI() { return 9; }
    virtual int ArchitectureEndian() { return 0; }
    virtual int Architecture() { return 0; }
    virtual int ArchitectureASE() { return 0; }
    virtual ObjFileDescription Information() { return ObjFileDescription(); }
    virtual bool IsFailed() { return false; }
    virtual int ErrorNumber() { return 0; }
    virtual const std::string& ErrorText();
    virtual const std::string& ErrorDetail();
    virtual bool IsInternalError() { return false; }
    virtual bool IsInconsistent() { return false; }
    virtual const char* SimpleName();
    virtual int Time();
    virtual bool IsExecutable() { return executable_; }
    virtual bool IsAnOverlay() { return false; }
    virtual bool HasOverlays() { return false; }
    virtual bool IsABadOverlayHandle(const handles::OverlayHandle& h) {
        return h == handles::NullOverlayHandle();
    }
    virtual bool IsABadOverlayAreaHandle(const handles::OverlayAreaHandle& h) {
        return h == handles::NullOverlayAreaHandle();
    }
    virtual int OverlayAreas(std::vector<handles::OverlayAreaHandle>&) { return 0; }
    virtual int Overlays(const handles::OverlayAreaHandle&, std::vector<handles::OverlayHandle>&) {
        return 0;
    }
    virtual handles::OverlayAreaHandle OverlayArea(const handles::OverlayHandle&) {
        return handles::NullOverlayAreaHandle();
    }
    virtual int OverlayID(const handles::OverlayHandle&) { return InvalidOverlayID(); }
    virtual const char* OverlayName(const handles::OverlayHandle&) { return nullptr; }
    virtual handles::OverlayHandle GetOverlayHandle(const handles::OverlayAreaHandle&, int) {
        return handles::NullOverlayHandle();
    }
    virtual handles::OverlayAreaHandle OverlayArea(const TargetAddress&) {
        return handles::NullOverlayAreaHandle();
    }
    virtual int InvalidOverlayID() { return -1; }
    virtual handles::OverlayHandle SetOverlay(const handles::OverlayAreaHandle&,
                                              const handles::OverlayHandle&) {
        return handles::AnyOverlayHandle();
    }
    virtual handles::OverlayHandle GetOverlay(const handles::OverlayAreaHandle&) {
        return handles::AnyOverlayHandle();
    }
    virtual void ResetOverlays() {}
    virtual void UpdateMembers() {}
    virtual void SetLoadSymbols(bool) {}
    virtual std::pair<CObjFile*, std::uint32_t> LoadRawFile(std::shared_ptr<CRawFile>,
                                                            std::uint64_t) {
        return {this, 0};
    }
    virtual std::pair<CObjFile*, std::uint32_t> LoadProgram(const std::string&, bool, bool, bool,
                                                            CBrenmoorProgress*) {
        return {this, 0};
    }
    virtual std::uint32_t LoadSharedObject(const std::string&, std::uint64_t,
                                           CBrenmoorAddressTranslatorInterface*, CBrenmoorProgress*,
                                           bool) {
        return 0;
    }
    virtual bool RelocateSharedObject(const std::string&, std::uint64_t) { return false; }
    virtual int Unload(const std::string&) { return 0; }
    virtual void UnloadAll() {}
    virtual CObjFileMux* Clone() { return nullptr; }
    virtual ObjFileMembers Members() { return ObjFileMembers(); }
    virtual CELFObj* AsELFObj() { return nullptr; }
    virtual void SetProgress(CBrenmoorProgress* progress);
    virtual int SetupTables() { return 0; }
    virtual void RelocateDebugInfo() {}
    virtual std::string LoaderName() { return std::string(); }
    virtual void ResetLookupCaches() {}
    virtual std::uint64_t EntryPointImpl() = 0;
    virtual std::uint64_t StartAddressImpl();
    virtual std::uint64_t EndAddressImpl() { return 0; }
    virtual std::uint64_t StartAddressImpl(int) { return ~std::uint64_t(0); }
    virtual std::uint64_t EndAddressImpl(int) { return 0; }
    virtual std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle&) = 0;
    virtual std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle&) = 0;
    virtual std::uint64_t StartAddrImpl(const handles::OverlayHandle&) = 0;
    virtual std::uint64_t EndAddrImpl(const handles::OverlayHandle&) = 0;
    virtual bool IDAddressImpl(const handles::SectionHandle&, std::uint64_t&) = 0;
    virtual int InstructionModeImpl(std::uint64_t) { return 0; }
    virtual std::uint64_t ExtendAddress(std::uint64_t address) { return address; }
    virtual std::uint64_t ReduceAddress(std::uint64_t address) { return address; }
    virtual CObjFile* PrimaryFile() { return this; }
    virtual void SetMachine(int machine) { machine_ = machine; }

    virtual void SetDisplayElfHeader() { settings_->display_elf_header = true; }
    virtual void SetDisplayRawSymbolTable() { settings_->display_raw_symbol_table = true; }
    virtual void SetDisplayRawSectionTable() { settings_->display_raw_section_table = true; }
    virtual void SetDisplayScopeMap() { settings_->display_scope_map = true; }
    virtual void SetDisplaySymbolMap(std::uint64_t offset) {
        settings_->symbol_map_offset = offset;
        settings_->display_symbol_map = offset == 0;
    }
    virtual void SetDisplaySymbolDIEMap(std::uint64_t, bool) {
        settings_->display_symbol_die_map = true;
    }
    virtual void SetDisplaySymbolDIEMap(const std::vector<std::uint64_t>&, bool) {
        settings_->display_symbol_die_map = true;
    }
    virtual void SetDisplayFileSymbolsDIEMap() {}
    virtual void SetDisplayElements() { settings_->display_elements = true; }
    virtual void SetDisplayTempSAddrScope() { settings_->display_temp_saddr_scope = true; }
    virtual void SetDisplayTempAddrScope() { settings_->display_temp_addr_scope = true; }
    virtual void SetDisplayAddrScope() { settings_->display_addr_scope = true; }
    virtual void SetDisplayTempAddrFileLine() { settings_->display_temp_addr_file_line = true; }
    virtual void SetDisplayTempAddrFileLineScope() {
        settings_->display_temp_addr_file_line_scope = true;
    }
    virtual void SetDisplayTempScopeAddrs() { settings_->display_temp_scope_addrs = true; }
    virtual void SetDisplayScopeAddrs() { settings_->display_scope_addrs = true; }
    virtual void SetDisplayAddrFileLineScope() { settings_->display_addr_file_line_scope = true; }
    virtual void SetDisplayFileLineIndex() { settings_->display_file_line_index = true; }
    virtual void SetDisplayTempFileLineIndex() { settings_->display_temp_file_line_index = true; }
    virtual void SetDisplayLabels() { settings_->display_labels = true; }
    virtual void SetDisplaySymbolNames(bool on) { settings_->display_symbol_names = on; }
    virtual void SetDisplayProducerOverlayMap() { settings_->display_producer_overlay_map = true; }
    virtual void SetDisplayFileMap() { settings_->display_file_map = true; }
    virtual void SetDisplayProxyStaticMap() { settings_->display_proxy_static_map = true; }
    virtual void SetDisplayStaticProxyMap() { settings_->display_static_proxy_map = true; }
    virtual void SetDisplayNamespaceMap() { settings_->display_namespace_map = true; }
    virtual void SetFollowRefChain(bool on) { settings_->follow_ref_chain = on; }
    virtual void SetInteractive(bool on) { settings_->interactive = on; }
    virtual void SetDisplayAnonymousMembersTree() {
        settings_->display_anonymous_members_tree = true;
    }
    virtual void SetDisplayAnonymousMembersTypeChains(bool on) {
        settings_->display_anonymous_members_type_chains = on;
    }
    virtual void SetDisplayOneDefinitionViolations() {
        settings_->display_one_definition_violations = true;
    }
    virtual void SetDisplayDeclarationCoordinates() {
        settings_->display_declaration_coordinates = true;
    }
    virtual void SetDisplayMemoryStats() { settings_->display_memory_stats = true; }
    virtual void SetDisplayTempMacroMap() { settings_->display_temp_macro_map = true; }
    virtual void SetDisplayMacroMap() { settings_->display_macro_map = true; }
    virtual void SetDisplayFramesMap() { settings_->display_frames_map = true; }
    virtual void SetNoLoadMacros() { settings_->load_macros = false; }
    virtual void SetNoSource() { settings_->no_source = true; }
    virtual int Machine() { return machine_; }
    virtual bool IsELF64() { return false; }

    virtual bool DisplayElfHeader() { return settings_->display_elf_header; }
    virtual bool DisplayRawSymbolTable() { return settings_->display_raw_symbol_table; }
    virtual bool DisplayRawSectionTable() { return settings_->display_raw_section_table; }
    virtual bool DisplayScopeMap() { return settings_->display_scope_map; }
    virtual bool DisplaySymbolMap() { return settings_->display_symbol_map; }
    virtual bool DisplaySymbolDIEMap() { return settings_->display_symbol_die_map; }
    virtual bool DisplayAllSymbolsDIEMap() { return settings_->die_map_for_all_symbols; }
    virtual const std::vector<std::uint64_t>& SymbolDIEOffsets() {
        return settings_->symbol_die_offsets;
    }
    virtual std::uint64_t SymbolMapOffset() { return settings_->symbol_map_offset; }
    virtual std::vector<std::pair<std::uint32_t, std::uint32_t>>& SymbolOffsetRanges() {
        return settings_->symbol_offset_ranges;
    }
    virtual bool DisplayElements() { return settings_->display_elements; }
    virtual bool DisplayTempSAddrScope() { return settings_->display_temp_saddr_scope; }
    virtual bool DisplayTempAddrScope() { return settings_->display_temp_addr_scope; }
    virtual bool DisplayAddrScope() { return settings_->display_addr_scope; }
    virtual bool DisplayTempAddrFileLine() { return settings_->display_temp_addr_file_line; }
    virtual bool DisplayTempAddrFileLineScope() {
        return settings_->display_temp_addr_file_line_scope;
    }
    virtual bool DisplayTempScopeAddrs() { return settings_->display_temp_scope_addrs; }
    virtual bool DisplayScopeAddrs() { return settings_->display_scope_addrs; }
    virtual bool DisplayAddrFileLineScope() { return settings_->display_addr_file_line_scope; }
    virtual bool DisplayFileLineIndex() { return settings_->display_file_line_index; }
    virtual bool DisplayTempFileLineIndex() { return settings_->display_temp_file_line_index; }
    virtual bool DisplayLabels() { return settings_->display_labels; }
    virtual bool DisplaySymbolNames() { return settings_->display_symbol_names; }
    virtual bool DisplayProducerOverlayMap() { return settings_->display_producer_overlay_map; }
    virtual bool DisplayFileMap() { return settings_->display_file_map; }
    virtual bool DisplayProxyStaticMap() { return settings_->display_proxy_static_map; }
    virtual bool DisplayStaticProxyMap() { return settings_->display_static_proxy_map; }
    virtual bool DisplayNamespaceMap() { return settings_->display_namespace_map; }
    virtual bool DisplayFileSymbolsDIEMap() { return settings_->display_file_symbols_die_map; }
    virtual bool FollowRefChain() { return settings_->follow_ref_chain; }
    virtual bool Interactive() { return settings_->interactive; }
    virtual bool DisplayAnonymousMembersTree() { return settings_->display_anonymous_members_tree; }
    virtual bool DisplayAnonymousMembersTypeChains() {
        return settings_->display_anonymous_members_type_chains;
    }
    virtual bool DisplayOneDefinitionViolations() {
        return settings_->display_one_definition_violations;
    }
    virtual bool DisplayDeclarationCoordinates() {
        return settings_->display_declaration_coordinates;
    }
    virtual bool DisplayMemoryStats() { return settings_->display_memory_stats; }
    virtual bool DisplayTempMacroMap() { return settings_->display_temp_macro_map; }
    virtual bool DisplayMacroMap() { return settings_->display_macro_map; }
    virtual bool DisplayFramesMap() { return settings_->display_frames_map; }
    // The load-macros and no-source flags take effect in operating mode 1 only.
    virtual bool LoadMacros() { return OperatingMode() == 1 ? settings_->load_macros : true; }
    virtual bool NoSource() { return OperatingMode() == 1 ? settings_->no_source : false; }

    virtual void SetSuppressAllWarnings() { settings_->suppress_all_warnings = true; }
    virtual void SetSuppressAfterFirstWarning() { settings_->suppress_after_first_warning = true; }
    virtual void SetOperatingMode(int mode) { settings_->operating_mode = mode; }
    virtual std::ostream& Print(std::ostream& out, const handles::OverlayAreaHandle&) {
        return out;
    }
    virtual std::ostream& Print(std::ostream& out, const handles::OverlayHandle&, bool) {
        return out;
    }

    // The stepper of this file's progress stages (one made on demand for files without one).
    CObjFileProgress& Progress();
    // The file's reporter, or the shared one that discards everything.
    CRawReporter& Reporter();
    CBrenmoorProgress* ProgressObject() const { return progress_; }

    int OperatingMode() const { return settings_->operating_mode; }
    bool EffectiveSuppressAllWarnings() const {
        return settings_->operating_mode == 1 && settings_->suppress_all_warnings;
    }
    bool EffectiveSuppressAfterFirstWarning() const {
        return settings_->operating_mode == 0 || settings_->suppress_after_first_warning;
    }
    bool IsBigEndian() { return endian() != 0; }

    TargetAddress EntryPoint() { return address(EntryPointImpl()); }
    TargetAddress StartAddr(const handles::OverlayAreaHandle& h) {
        return address(StartAddrImpl(h));
    }
    TargetAddress EndAddr(const handles::OverlayAreaHandle& h) { return address(EndAddrImpl(h)); }
    TargetAddress StartAddr(const handles::OverlayHandle& h) { return address(StartAddrImpl(h)); }
    TargetAddress EndAddr(const handles::OverlayHandle& h) { return address(EndAddrImpl(h)); }
    TargetAddress StartAddress(int owner) { return address(StartAddressImpl(owner)); }
    TargetAddress EndAddress(int owner) { return address(EndAddressImpl(owner)); }
    bool IDAddress(const handles::SectionHandle& h, TargetAddress& out);
    int InstructionMode(const TargetAddress& at) {
        return InstructionModeImpl(ReduceAddress(at.value));
    }
    // "0x" and 16 digits for a 64-bit file, 8 digits of the lower half otherwise.
    std::string FormatAddress(std::uint64_t value);

    // The overlay-information mark that the debug-information reader sets.
    void MarkOverlayInfoSeen() { overlay_info_seen_ = true; }
    bool OverlayInfoSeen() const { return overlay_info_seen_; }
    const std::shared_ptr<setting_s>& Settings() const { return settings_; }
    // Written once by the creator, right after construction.
    void SetExecutable(bool executable) { executable_ = executable; }

protected:
    TargetAddress address(std::uint64_t value) {
        return TargetAddress(value, static_cast<std::uint32_t>(address_kind()));
    }

private:
    std::shared_ptr<setting_s> settings_;
    std::int32_t machine_ = 0;
    bool executable_ = false;
    CBrenmoorProgress* progress_;
    std::unique_ptr<CObjFileProgress> stepper_;
    std::unique_ptr<CRawReporter> reporter_;
    bool overlay_info_seen_ = false;
};
