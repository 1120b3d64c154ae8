/*
 * Picks the processor class and the matching cache kind in one switch, then hands both the kind
 * and the MCM port to the new processor before the caller can connect it. A value outside the four
 * enumerators yields a null pointer.
 */
#include "cores/korva/korva_sim/simkorva_maker.h"

#include "cores/korva/korva_sim/simkorva2.h"
#include "cores/korva/korva_sim/simpyrn.h"

namespace korva_sim {

std::unique_ptr<simulator::processor> make_processor(variant kind,
                                                     simulator::virtual_vrell_utilities& utilities,
                                                     simulator::target_view& view,
                                                     simulator::mcm_port* port) {
    std::unique_ptr<simkorva> made;
    cache_kind caches = cache_kind::none;
    switch (kind) {
    case variant::korva_ip:
        made = std::make_unique<simkorvaip>(utilities, view);
        caches = cache_kind::korva_ip;
        break;
    case variant::korva2:
        made = std::make_unique<simkorva2>(utilities, view);
        caches = cache_kind::korva2;
        break;
    case variant::zib:
        made = std::make_unique<simzib>(utilities, view);
        caches = cache_kind::zib;
        break;
    case variant::pyrn2:
        made = std::make_unique<simpyrn2>(utilities, view);
        caches = cache_kind::pyrn;
        break;
    }
    if (made) {
        // The cache model is built on first use from this kind, and with none it is not built at
        // all, so the kind must be set before connect.
        made->set_cache_kind(caches);
        made->set_mcm_port(port);
    }
    return made;
}

} // namespace korva_sim
