/*
 * Keeps one process-wide table of engines by name. Registering and finding both go through the
 * same function-local registry and hold its mutex for the whole call, so they may run on different
 * threads.
 */
#include "disasm/disassembler.h"

#include <map>
#include <mutex>
#include <utility>

namespace disasm {
namespace {

struct registry {
    std::mutex mutex;
    std::map<std::string, boost::shared_ptr<disassembler>> engines;
};

registry& Engines() {
    static registry instance;
    return instance;
}

} // namespace

const char* const mips_disasm = "mips_disasm";
const char* const jov_disasm = "jov_disasm";

disassembler::~disassembler() = default;

void RegisterDisassembler(const std::string& name, boost::shared_ptr<disassembler> engine) {
    registry& r = Engines();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (engine) {
        r.engines[name] = std::move(engine);
    } else {
        r.engines.erase(name);
    }
}

boost::shared_ptr<disassembler> FindDisassembler(const std::string& name) {
    registry& r = Engines();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.engines.find(name);
    if (found == r.engines.end()) {
        throw std::runtime_error("No disassembler is available for " + name);
    }
    // The caller shares ownership, so an engine replaced or erased later lives on until its last
    // user lets go.
    return found->second;
}

} // namespace disasm
