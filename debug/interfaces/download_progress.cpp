/*
 * Defines the progress classes' virtual destructors once, outside their header.
 */
#include "debug/interfaces/download_progress.h"

MessagesProgress::~MessagesProgress() = default;
CProgress::~CProgress() = default;
CProgressEx::~CProgressEx() = default;
