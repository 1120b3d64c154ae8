#include "debug/gdb/gdb_client.h"

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "xml/document.h"

CGDBClient::CGDBClient(std::shared_ptr<CGdbTransport> transport)
    : CGdbPacketLayer(std::move(transport)),
      objManager_(CObjFileManager::Create(symbols::DwarfTableMaker())),
      objMux_(CObjFileMux::Create(objManager_.get(), 0, 0)) {
    NegotiateFeatures();
    // gdbserver describes the target of its current thread, and stops with an internal error
    // when asked for a description before any thread is selected.
    SetThread("0");
    try {
        ReadTargetDescription();
    } catch (const ClientError&) {
        // A server without a target description still gives a working client.
    }
}

CGDBClient::~CGDBClient() = default;

int CGDBClient::AddressKind() const {
    return objMux_->address_kind();
}
