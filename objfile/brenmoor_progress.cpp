#include "objfile/brenmoor_progress.h"

namespace {

class CDummyBrenmoorProgress : public CBrenmoorProgress {
public:
    int CurrentPhase() override { return 0; }
    int PhaseTotal() override { return 0; }
    bool Step(int, int, std::int64_t, std::int64_t, int) override { return true; }
};

} // namespace

CBrenmoorProgress* DummyBrenmoorProgress() {
    static CDummyBrenmoorProgress dummy;
    return &dummy;
}

CBrenmoorAddressTranslatorInterface* IdentityAddressTranslator() {
    static CBrenmoorAddressTranslatorInterface identity;
    return &identity;
}
