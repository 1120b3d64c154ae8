#include "korvasim/sim/korva_exec.h"
#include "korvasim/sim/korva_exec_memory.h"

std::uint32_t PelnoxDspTemplateInstance(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t ulInst) {
    (void)ulInst;
    PelnoxErrorMessage(pKorva, "Unknown PelnoxDSP DB op encountered (%08x)\n", ulInst);
    return kPelnoxExecRefused;
}
