#include "cores/korva/korva_sim/simkorva_maker.h"

#include "cores/korva/korva_sim/simkorva2.h"
#include "cores/korva/korva_sim/simpyrn.h"

namespace korva_sim {

std::unique_ptr<simulator::processor> make_processor(variant kind,
                                                     simulator::virtual_vrell_utilities& utilities,
                                                     simulator::target_view& view) {
    switch (kind) {
    case variant::korva_ip:
        return std::make_unique<simkorvaip>(utilities, view);
    case variant::korva2:
        return std::make_unique<simkorva2>(utilities, view);
    case variant::zib:
        return std::make_unique<simzib>(utilities, view);
    case variant::pyrn2:
        return std::make_unique<simpyrn2>(utilities, view);
    }
    return nullptr;
}

} // namespace korva_sim
