#include "debug/trace/os_event_handler.h"

OSEventHandler::~OSEventHandler() = default;
