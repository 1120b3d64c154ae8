#pragma once

// What the handler keeps for its channel and data-request operations between calls.

#include "scripting/handler/handler.h"
#include "scripting/operations/channels/channel_buffers.h"
#include "scripting/operations/channels/dtm_request_table.h"

namespace Scripting {

class Handler::ChannelsState {
public:
    explicit ChannelsState(CVORN& registry) : requests(registry) {}

    ChannelBuffers buffers;
    DTMRequestTable requests;
};

} // namespace Scripting
