#pragma once

// A handler over a facade of its own with one demonstration probe added through the handler, so
// that its target is the current one; its threads are the product's MIPS thread classes and the
// probe locks live in a scratch folder.

#include "debug/facade/vorn.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/handler.h"
#include "testing/facade_peer/facade_board_session.h"

#include <string>

namespace operations_test {

class DemoHandlerSession {
public:
    // The probe's serial text after "demo"; "mips" for a MIPS core.
    explicit DemoHandlerSession(const std::string& serial = "mips");
    ~DemoHandlerSession();

    // Hardware thread 0 of the probe's first core.
    STPID Thread() const;

    test_support::scratch_directory scratch;
    facade_board::mips_models models;
    CVORN facade;
    Scripting::Handler handler;
    VrellSerialNum probe;
};

} // namespace operations_test
