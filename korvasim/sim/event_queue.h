#pragma once

// The simulator's event queue: every request a simulation step makes of the outside world (the
// instruction fetch notice, memory reads and writes, co-processor writes, control requests) is
// written as one fixed-size event into a ring of slots inside the context. Nothing takes events
// out within one initialisation of the context; the queue records what the step asked for.

#include <cstddef>
#include <cstdint>

struct KORVAMARLSTONECONTEXT;

// One request of a simulation step; also the form of the pending control request and of the
// expected reply.
struct PelnoxEvent {
    // Next slot of the ring; kept by the queue when an event is copied into a slot.
    PelnoxEvent* pEvNext;
    // Thread of the requester; for control requests the tag (low 16 bits the thread, high 16
    // bits a sequence number).
    std::uint32_t ulEvThread;
    // 0 empty slot, kEvRead, kEvWrite, kEvFetch; other values are control requests.
    std::uint32_t ulEvKind;
    // Address with the low three bits cleared (all ones for co-processor writes).
    std::uint32_t ulEvAddr;
    // Bytes 0..3 and 4..7 of the doubleword, little-endian within each word.
    std::uint32_t ulEvData0;
    std::uint32_t ulEvData1;
    // Writes: the byte-disable mask; reads and fetch notices: the low address bits and the mask
    // of the bytes not wanted.
    std::uint32_t ulEvLanes;
    // 0xFF until performed.
    std::uint8_t bEvStatus;
    std::uint8_t bEvPriv;
    std::uint8_t bEvUnit;
    std::uint8_t bEvDest;
    std::uint8_t bEvFlags;
};

constexpr std::uint32_t kEvEmpty = 0;
constexpr std::uint32_t kEvRead = 0x10;
constexpr std::uint32_t kEvWrite = 0x12;
constexpr std::uint32_t kEvFetch = 0x13;

// The queue's header, in front of its slots inside the storage it was created in. The queue is
// empty when the two counts are equal.
struct PelnoxEventQueue {
    PelnoxEvent* pRead;
    PelnoxEvent* pWrite;
    std::uint32_t ulReadCount;
    std::uint32_t ulWriteCount;
};

// The queue every context makes in its event store.
constexpr std::uint32_t kPelnoxQueueSlots = 16;

// Lays out a queue in the storage: the header, then the slots, zeroed and linked into a ring,
// with the read and write positions both at the first slot. Storage beyond the slots is left
// alone. The slot count shrinks to what the storage holds; the result is null when the storage
// holds no header and slot, is not aligned for one, or the slot count is 0.
PelnoxEventQueue* PelnoxQueueCreate(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t slots,
                                    void* storage, std::size_t bytes);

// The slot at the write position: request builders fill it in place and post it.
PelnoxEvent* PelnoxWriteSlot(PelnoxEventQueue* queue);

// Posts the event: copied into the write slot (keeping the slot's link, and clearing the link of
// the caller's event) unless it is that slot, then the write position moves on. When the next
// write slot still holds an event the queue is full, and the context's error callback hears so;
// a further post overwrites the oldest event. A null queue posts nothing.
void PelnoxWrEvent(KORVAMARLSTONECONTEXT* pKorva, PelnoxEventQueue* queue, PelnoxEvent* event);

// Whether the queue holds an event: the slot at its read position is not empty.
bool PelnoxQueueBusy(const PelnoxEventQueue* queue);
