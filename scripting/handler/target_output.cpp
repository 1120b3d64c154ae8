/*
 * Gives the two abstract interfaces their out-of-line virtual destructors.
 */
#include "scripting/handler/target_output.h"

Logger::~Logger() = default;
StandardInputReader::~StandardInputReader() = default;
