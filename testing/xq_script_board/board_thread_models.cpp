// The thread models the test build of the module adds: the facade tests' board_thread serves
// the MIPS processor types from the moment the module is loaded until it is unloaded.

#include "testing/facade_peer/facade_board_session.h"

namespace {

const facade_board::board_models registered_models;

} // namespace
