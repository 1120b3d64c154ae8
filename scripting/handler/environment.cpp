#include "scripting/handler/environment.h"

namespace Scripting {

Environment::~Environment() = default;

} // namespace Scripting
