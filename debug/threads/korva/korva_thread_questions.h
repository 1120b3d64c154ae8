#pragma once

// What the Korva unwinder and the saved-context reader ask a Korva thread beyond what every
// thread answers. The Korva thread class answers it; a thread without it is not a Korva thread.

class KorvaThreadQuestions {
public:
    virtual ~KorvaThreadQuestions() = default;
    // Whether the contexts the run-time interface saves for this core follow the extended layout.
    virtual bool UsesExtendedContextLayout() = 0;
};
