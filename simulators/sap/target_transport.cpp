#include "simulators/sap/target_transport.h"

namespace simulator {
namespace sap {

target_transport::~target_transport() = default;

} // namespace sap
} // namespace simulator
