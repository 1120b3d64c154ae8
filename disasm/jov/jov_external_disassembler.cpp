#include "disasm/jov/jov_external_disassembler.h"

#include <boost/make_shared.hpp>

namespace disasm {

bool CExternalJOVDisassembler::Disassemble(const ExternalDisassemblyRequest&,
                                           ExternalDisassemblyResult&, CThreadInterface&) {
    return false;
}

boost::shared_ptr<CExternalDisassembler> CreateJovExternalDisassembler() {
    return boost::make_shared<CExternalJOVDisassembler>();
}

} // namespace disasm
