/*
 * Records simulator requests in a ring of linked slots laid out in storage the caller provides. A
 * slot counts as occupied while its kind is not kEvEmpty, and both the full and the busy test rest
 * on that, not on the counts.
 */
#include "korvasim/sim/event_queue.h"

#include "korvasim/sim/korva_marlstone_context.h"

#include <new>

namespace {

constexpr const char* kPelnoxQueueFull = "PelnoxWrEvent: EventQ 0x%p is full\n";

} // namespace

PelnoxEventQueue* PelnoxQueueCreate(KORVAMARLSTONECONTEXT*, std::uint32_t slots, void* storage,
                                    std::size_t bytes) {
    if (!storage || reinterpret_cast<std::uintptr_t>(storage) % alignof(PelnoxEventQueue) != 0 ||
        bytes < sizeof(PelnoxEventQueue)) {
        return nullptr;
    }
    const std::size_t room = (bytes - sizeof(PelnoxEventQueue)) / sizeof(PelnoxEvent);
    const std::size_t count = slots < room ? slots : room;
    if (count == 0) {
        return nullptr;
    }
    auto* bytesAt = static_cast<unsigned char*>(storage);
    auto* queue = new (bytesAt) PelnoxEventQueue{};
    auto* first = reinterpret_cast<PelnoxEvent*>(bytesAt + sizeof(PelnoxEventQueue));
    // Every context initialisation makes its queue anew: one pass that zeroes and links a slot.
    for (std::size_t i = 0; i < count; ++i) {
        new (&first[i]) PelnoxEvent{};
        // The last slot links back to the first; a ring of one slot links to itself.
        first[i].pEvNext = &first[i + 1 == count ? 0 : i + 1];
    }
    queue->pRead = first;
    queue->pWrite = first;
    return queue;
}

PelnoxEvent* PelnoxWriteSlot(PelnoxEventQueue* queue) {
    return queue ? queue->pWrite : nullptr;
}

void PelnoxWrEvent(KORVAMARLSTONECONTEXT* pKorva, PelnoxEventQueue* queue, PelnoxEvent* event) {
    if (!queue || !event) {
        return;
    }
    PelnoxEvent* slot = queue->pWrite;
    if (event != slot) {
        // The struct copy overwrites the slot's link, so it is saved first and put back, or the
        // ring would break.
        PelnoxEvent* const link = slot->pEvNext;
        *slot = *event;
        slot->pEvNext = link;
        event->pEvNext = nullptr;
    }
    queue->pWrite = slot->pEvNext;
    ++queue->ulWriteCount;
    // With 16 empty slots, the sixteenth post brings the write position back to an occupied slot,
    // so the callback hears of the full ring before anything is overwritten.
    if (queue->pWrite->ulEvKind != kEvEmpty && pKorva && pKorva->pfnError) {
        pKorva->pfnError(pKorva, kPelnoxQueueFull, static_cast<void*>(queue));
    }
}

bool PelnoxQueueBusy(const PelnoxEventQueue* queue) {
    return queue && queue->pRead->ulEvKind != kEvEmpty;
}
