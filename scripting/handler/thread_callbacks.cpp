/*
 * Defines the virtual destructor out of line, in one translation unit.
 */
#include "scripting/handler/thread_callbacks.h"

ThreadCallbacks::~ThreadCallbacks() = default;
