/*
 * Supplies the kits of maker functions from which a core builds its memory, cache and Ruv models.
 */
#include "cores/korva/korva_core_services.h"

#include "cores/korva/direct_memory_korva.h"
#include "cores/korva/korva_target_models.h"

namespace korva {

model_kit default_model_kit() {
    model_kit kit;
    kit.make_memory = [](const model_parts& parts) -> std::unique_ptr<memory_model> {
        return std::make_unique<direct_memory_korva>(parts);
    };
    kit.make_ruv = [](const model_parts&, memory_model&, context_korva&,
                      execution_korva&) -> std::unique_ptr<ruv_services> {
        return std::make_unique<no_ruv_services>();
    };
    return kit;
}

// Built on the first call and returned by reference, so an assignment changes what later callers
// get.
model_kit& current_model_kit() {
    static model_kit kit = korva_model_kit();
    return kit;
}

} // namespace korva
