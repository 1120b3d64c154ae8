#pragma once

// The object file of an ELF program, shared object or relocatable file: its header checked on
// creation, its description (family, ABI, architecture, byte order, extensions, operating
// system) derived from the machine number, the header flags and the MIPS ABI-flags segment, and
// its tables built on first request. The overlay model (CELFOverlays) answers the overlay
// operations; the overlay layout analysis fills it once, when the high-level table or the section
// table of a MIPS file is first asked for, or when an overlay is named.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objfile/elf/elf_overlays.h"
#include "objfile/obj_file.h"
#include "objfile/support/address_ranges.h"
#include "objfile/symbol_table_maker.h"

class CELFGenericsBase;
class CRawFile;
class CObjFileMux;

class CELFObj : public CObjFile {
public:
    CELFObj(std::shared_ptr<CRawFile> raw, std::shared_ptr<CELFGenericsBase> generics,
            CObjFileMux& mux, std::uint32_t machine);
    ~CELFObj() override;

    CSectionTable* SectionTable() override;
    symbols::CLoSymbolTable* LoSymbolTable() override;
    symbols::CLoSymbolTable* DynamicLoSymbolTable() override;
    symbols::CHiSymbolTable* HiSymbolTable() override;
    symbols::CFileTable* FileTable() override;
    bool HasSymbols() override { return debug_ != nullptr; }
    bool HasFilesInfo() override { return files_ != nullptr; }
    bool HasDSPTypes() override;
    int address_kind() override;
    int endian() override;
    int ABI() override;
    int ArchitectureEndian() override;
    int Architecture() override;
    int ArchitectureASE() override;
    ObjFileDescription Information() override;
    bool IsAnOverlay() override;
    CELFObj* AsELFObj() override { return this; }
    void RelocateDebugInfo() override;
    std::string LoaderName() override;
    std::uint64_t EntryPointImpl() override;
    std::uint64_t StartAddressImpl() override;
    using CObjFile::StartAddressImpl;
    std::uint64_t EndAddressImpl() override;
    using CObjFile::EndAddressImpl;
    bool HasOverlays() override { return overlays_.HasOverlays(); }
    bool IsABadOverlayHandle(const handles::OverlayHandle& h) override {
        return overlays_.IsBadOverlayNumber(h.Index());
    }
    bool IsABadOverlayAreaHandle(const handles::OverlayAreaHandle& h) override {
        return overlays_.IsABadOverlayAreaHandle(h);
    }
    int OverlayAreas(std::vector<handles::OverlayAreaHandle>& list) override {
        return overlays_.OverlayAreas(list);
    }
    int Overlays(const handles::OverlayAreaHandle& area,
                 std::vector<handles::OverlayHandle>& list) override {
        return overlays_.Overlays(area, list);
    }
    handles::OverlayAreaHandle OverlayArea(const handles::OverlayHandle& h) override {
        return overlays_.OverlayArea(h);
    }
    int OverlayID(const handles::OverlayHandle& h) override { return overlays_.OverlayID(h); }
    const char* OverlayName(const handles::OverlayHandle& h) override {
        return overlays_.OverlayName(h);
    }
    handles::OverlayHandle GetOverlayHandle(const handles::OverlayAreaHandle& area,
                                            int overlay) override {
        return overlays_.GetOverlayHandle(area, static_cast<std::uint64_t>(overlay));
    }
    handles::OverlayAreaHandle OverlayArea(const TargetAddress& at) override;
    handles::OverlayHandle SetOverlay(const handles::OverlayAreaHandle& area,
                                      const handles::OverlayHandle& overlay) override {
        return overlays_.SetOverlay(area, overlay);
    }
    handles::OverlayHandle GetOverlay(const handles::OverlayAreaHandle& area) override {
        return overlays_.GetOverlay(area);
    }
    void ResetOverlays() override { overlays_.ResetOverlays(); }
    std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle& h) override {
        return overlays_.AreaStartOf(h.Index());
    }
    std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle& h) override {
        return overlays_.AreaEndOf(h.Index());
    }
    std::uint64_t StartAddrImpl(const handles::OverlayHandle& h) override {
        return overlays_.OverlayStart(h);
    }
    std::uint64_t EndAddrImpl(const handles::OverlayHandle& h) override {
        return overlays_.OverlayEnd(h);
    }
    std::ostream& Print(std::ostream& out, const handles::OverlayAreaHandle& h) override {
        return overlays_.PrintArea(out, h);
    }
    std::ostream& Print(std::ostream& out, const handles::OverlayHandle& h, bool verbose) override {
        return overlays_.PrintOverlay(out, h, verbose);
    }
    // The overlay model, for the symbol and DWARF readers and the overlay-map builder.
    CELFOverlays& OverlayModel() { return overlays_; }
    bool IDAddressImpl(const handles::SectionHandle&, std::uint64_t&) override { return false; }
    int InstructionModeImpl(std::uint64_t address) override;
    void SetDisplaySymbolDIEMap(std::uint64_t offset, bool add) override;
    void SetDisplaySymbolDIEMap(const std::vector<std::uint64_t>& offsets, bool follow) override;
    void SetDisplayFileSymbolsDIEMap() override;
    bool IsELF64() override;

    // 0 for an embedded target, 1 for Linux, 2 for any other system.
    virtual int TargetOperatingSystem();

    CELFGenericsBase* Generics() const { return generics_.get(); }
    // 6 i386, 5 MIPS, 2 ARM, 3 Korva, 4 Quv; for other machines 8 when the raw file treats the
    // file as a linked image, else 0.
    int ProcessorFamily();
    bool HasVantleCode() const;
    bool HasELFLoSymbolTable() const;
    // Whether the debug table is a reader of the file's debug information.
    bool HasDWARFTable() const { return has_dwarf_; }
    std::uint32_t HeaderFlags() const { return flags_; }

    // The code ranges that the linkage symbol table records: compressed-instruction-set code
    // symbols, and all others.
    AddressRangeLookup& CompressedCodeRanges() { return compressed_code_; }
    AddressRangeLookup& OtherCodeRanges() { return other_code_; }

private:
    std::shared_ptr<symbols::CLoSymbolTable> make_symbol_table(std::uint32_t section, bool dynamic);
    // The reader of the file's debug information becomes the debug table, when the table maker
    // has one for it and the overlays pass their check.
    void read_debug_table();
    // Completes the load's progress when the linkage and the debug tables have both been read.
    void finish_load_stages();
    bool is_mips() const;
    // The ases word of the MIPS ABI-flags record; false when the file has no whole record.
    bool abi_flags_ases(std::uint32_t& ases);

    std::shared_ptr<CELFGenericsBase> generics_;
    std::shared_ptr<const CSymbolTableMaker> tables_;
    std::shared_ptr<symbols::CFileTable> files_;
    std::shared_ptr<CSectionTable> sections_;
    std::shared_ptr<symbols::CLoSymbolTable> linkage_;
    std::shared_ptr<symbols::CLoSymbolTable> dynamic_linkage_;
    std::shared_ptr<symbols::CHiSymbolTable> debug_;
    bool sections_built_ = false;
    bool linkage_built_ = false;
    // Whether the linkage table is the file's own, not the multiplexer's empty one.
    bool linkage_from_file_ = false;
    bool dynamic_linkage_built_ = false;
    bool debug_built_ = false;
    bool debug_read_ = false;
    bool has_dwarf_ = false;
    bool stages_finished_ = false;
    std::uint32_t symbol_section_ = 0;
    std::uint32_t dynamic_symbol_section_ = 0;
    AddressRangeLookup compressed_code_;
    AddressRangeLookup other_code_;
    std::uint32_t machine_;
    std::uint32_t flags_;
    CELFOverlays overlays_;
};

// The creation function of the ELF tester: the object of a raw file that passes the ELF
// identification and header checks, or null with the problem reported through the multiplexer.
CObjFile* CreateELFObj(std::shared_ptr<CRawFile> raw, CObjFileMux& mux);

// Installs CreateELFObj as the ELF tester's creation function.
void InstallELFObjCreator();
