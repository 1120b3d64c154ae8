/*
 * Exercises the event queue through its calls and by walking the links between its slots. The
 * fixture lays a queue into the context's own storage and sends the context's error callback to a
 * QueueReports record, which the callback reaches through a global because it receives no pointer
 * of the test's. Post sends a record owned by the caller, while other tests fill the write slot in
 * place, and Ring collects the slots so that a damaged link shows as a wrong count. The two tests
 * outside the fixture make their own queues to vary the storage, the slot count and null
 * arguments.
 */
#include "korvasim/sim/event_queue.h"

#include "korvasim/library_context.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct QueueReports {
    std::vector<std::string> formats;
    std::vector<const void*> queues;
};

// Set only between SetUp and TearDown. RecordQueueError uses it unchecked, so a context with that
// callback must not post to a full queue outside the fixture.
QueueReports* queueReports = nullptr;

void RecordQueueError(KORVAMARLSTONECONTEXT*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    queueReports->formats.push_back(format);
    // Reads exactly one pointer, so the recorder fits only messages whose format takes a single
    // %p.
    queueReports->queues.push_back(va_arg(args, void*));
    va_end(args);
}

class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        queueReports = &reports;
        context = CreateLibraryContext();
        context->pfnError = &RecordQueueError;
        // The queue lives inside the context's storage and must not be used after the context is
        // gone.
        queue = PelnoxQueueCreate(context.get(), kPelnoxQueueSlots, context->eventStore,
                                  sizeof context->eventStore);
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override { queueReports = nullptr; }

    // Posts an event of the kind from a record of the caller's.
    void Post(std::uint32_t kind, std::uint32_t addr) {
        PelnoxEvent event{};
        // Linked to itself so that there is something to clear: the null check after the post
        // shows that the caller's record is not left pointing anywhere.
        event.pEvNext = &event;
        event.ulEvKind = kind;
        event.ulEvAddr = addr;
        PelnoxWrEvent(context.get(), queue, &event);
        EXPECT_EQ(event.pEvNext, nullptr);
    }

    std::vector<PelnoxEvent*> Ring() const {
        std::vector<PelnoxEvent*> slots;
        // Starts at the read slot and stops on returning to it. The size limit ends the walk at 65
        // entries when the links never come back, so the callers' size checks fail instead of the
        // test hanging.
        PelnoxEvent* slot = queue->pRead;
        do {
            slots.push_back(slot);
            slot = slot->pEvNext;
        } while (slot != queue->pRead && slots.size() <= 64);
        return slots;
    }

    QueueReports reports;
    LibraryContextPtr context;
    PelnoxEventQueue* queue = nullptr;
};

TEST_F(EventQueueTest, FreshQueueIsAnEmptyRingOfSixteenSlots) {
    EXPECT_FALSE(PelnoxQueueBusy(queue));
    EXPECT_EQ(static_cast<void*>(queue), static_cast<void*>(context->eventStore));
    EXPECT_EQ(queue->pRead, queue->pWrite);
    // The slots begin directly behind the queue header in the same storage.
    EXPECT_EQ(static_cast<void*>(queue->pRead),
              static_cast<void*>(context->eventStore + sizeof(PelnoxEventQueue)));
    EXPECT_EQ(queue->ulReadCount, 0u);
    EXPECT_EQ(queue->ulWriteCount, 0u);
    const std::vector<PelnoxEvent*> ring = Ring();
    ASSERT_EQ(ring.size(), kPelnoxQueueSlots);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // The links of a new ring follow the order of the slots in memory.
        EXPECT_EQ(ring[i], queue->pRead + i);
        EXPECT_EQ(ring[i]->ulEvKind, kEvEmpty);
    }
    EXPECT_EQ(PelnoxWriteSlot(queue), queue->pWrite);
}

TEST_F(EventQueueTest, WritesFillTheRingAndReportItFull) {
    struct Step {
        int writes;          // posts made so far
        bool busy;           // the read slot holds an event
        std::size_t reports; // full-queue reports so far
    };
    // The write that takes the last free slot is itself reported, hence one report at 16 and a
    // second at 17.
    const Step steps[] = {{1, true, 0}, {2, true, 0}, {15, true, 0}, {16, true, 1}, {17, true, 2}};
    PelnoxEvent* const first = queue->pRead;
    int made = 0;
    for (const Step& step : steps) {
        // The counts are cumulative, so each row makes only the posts still lacking: thirteen
        // between the second row and the third.
        while (made < step.writes) {
            ++made;
            // The seventeenth post has a different kind, which makes the overwritten slot easy to
            // tell apart; its address is 0x1000 times 17, or 0x11000.
            Post(made == 17 ? kEvWrite : kEvRead, 0x1000u * made);
        }
        EXPECT_EQ(PelnoxQueueBusy(queue), step.busy) << step.writes;
        EXPECT_EQ(reports.formats.size(), step.reports) << step.writes;
        EXPECT_EQ(queue->ulWriteCount, std::uint32_t(step.writes));
        // After 16 writes the write slot is the first again, and after 17 it is the second, while
        // the read slot has not moved.
        EXPECT_EQ(queue->pWrite, first + step.writes % kPelnoxQueueSlots);
        EXPECT_EQ(queue->pRead, first);
        EXPECT_EQ(queue->ulReadCount, 0u);
    }
    for (std::size_t i = 0; i < reports.formats.size(); ++i) {
        EXPECT_EQ(reports.formats[i], "PelnoxWrEvent: EventQ 0x%p is full\n");
        EXPECT_EQ(reports.queues[i], static_cast<const void*>(queue));
    }
    // The seventeenth write took the oldest event's slot; the links stayed a ring.
    EXPECT_EQ(first[0].ulEvKind, kEvWrite);
    EXPECT_EQ(first[0].ulEvAddr, 0x11000u);
    EXPECT_EQ(first[1].ulEvAddr, 0x2000u);
    EXPECT_EQ(first[15].ulEvAddr, 0x10000u);
    EXPECT_EQ(Ring().size(), kPelnoxQueueSlots);
}

TEST_F(EventQueueTest, SlotFilledInPlaceIsPostedWithoutACopy) {
    PelnoxEvent* slot = PelnoxWriteSlot(queue);
    // Unlike a caller's record, whose link is cleared, a slot of the ring must keep its link or
    // the ring would break.
    PelnoxEvent* const link = slot->pEvNext;
    slot->ulEvKind = kEvFetch;
    slot->ulEvData0 = 0xA0FFFFFE;
    slot->bEvStatus = 0xFF;
    PelnoxWrEvent(context.get(), queue, slot);
    EXPECT_EQ(slot->pEvNext, link);
    EXPECT_EQ(slot->ulEvData0, 0xA0FFFFFEu);
    EXPECT_EQ(queue->pWrite, link);
    EXPECT_TRUE(PelnoxQueueBusy(queue));
    EXPECT_EQ(Ring().size(), kPelnoxQueueSlots);
}

TEST_F(EventQueueTest, CopiedEventKeepsEveryFieldButTheLink) {
    PelnoxEvent event{};
    event.pEvNext = &event;
    event.ulEvThread = 0x00020001;
    event.ulEvKind = kEvWrite;
    event.ulEvAddr = 0xFFFFFFFF;
    event.ulEvData0 = 0x11223344;
    event.ulEvData1 = 0x55667788;
    event.ulEvLanes = 0xF0;
    event.bEvStatus = 0xFF;
    event.bEvPriv = 1;
    event.bEvUnit = 6;
    event.bEvDest = 16;
    event.bEvFlags = 3;
    // Taken before the post, because the post clears the link in the caller's record.
    const PelnoxEvent sent = event;
    PelnoxEvent* slot = PelnoxWriteSlot(queue);
    PelnoxEvent* const link = slot->pEvNext;
    PelnoxWrEvent(context.get(), queue, &event);
    EXPECT_EQ(slot->pEvNext, link);
    EXPECT_EQ(event.pEvNext, nullptr);
    EXPECT_EQ(event.ulEvKind, kEvWrite);
    PelnoxEvent copy = *slot;
    // The slot holds its ring link here, so the link is evened out before the whole records are
    // compared.
    copy.pEvNext = sent.pEvNext;
    EXPECT_EQ(std::memcmp(&copy, &sent, sizeof copy), 0);
}

TEST(EventQueue, CreationFitsTheStorage) {
    struct Case {
        std::uint32_t slots;
        std::size_t bytes;
        std::size_t offset; // of the storage in an aligned buffer
        std::size_t ring;   // slots made, 0: no queue
    };
    // The rows cover a partial fit, where five spare bytes make no fourth slot, a request for no
    // slots, storage one byte short of one slot or of the header, and a start four bytes off the
    // alignment. Each refused row expects a null queue.
    const Case cases[] = {
        {16, 16384, 0, 16},
        {16, sizeof(PelnoxEventQueue) + 3 * sizeof(PelnoxEvent) + 5, 0, 3},
        {4, 16384, 0, 4},
        {1, 16384, 0, 1},
        {0, 16384, 0, 0},
        {16, sizeof(PelnoxEventQueue) + sizeof(PelnoxEvent) - 1, 0, 0},
        {16, sizeof(PelnoxEventQueue) - 1, 0, 0},
        {16, 16000, 4, 0},
    };
    for (const Case& c : cases) {
        alignas(PelnoxEventQueue) unsigned char buffer[16384 + 64];
        // The fill marks untouched bytes, and it also means that an empty kind in a slot was
        // written by the creation itself.
        std::memset(buffer, 0xCC, sizeof buffer);
        unsigned char* storage = buffer + c.offset;
        // Creation has to work without a context.
        PelnoxEventQueue* q = PelnoxQueueCreate(nullptr, c.slots, storage, c.bytes);
        if (c.ring == 0) {
            EXPECT_EQ(q, nullptr) << c.slots << " " << c.bytes;
            continue;
        }
        ASSERT_NE(q, nullptr) << c.slots << " " << c.bytes;
        std::size_t n = 0;
        PelnoxEvent* slot = q->pRead;
        do {
            EXPECT_EQ(slot->ulEvKind, kEvEmpty);
            slot = slot->pEvNext;
            ++n;
        } while (slot != q->pRead && n <= 64);
        EXPECT_EQ(n, c.ring);
        // Storage beyond the slots is left alone.
        const std::size_t used = sizeof(PelnoxEventQueue) + c.ring * sizeof(PelnoxEvent);
        // The first byte behind the last slot and the last byte of the storage stand for the whole
        // unused stretch.
        EXPECT_EQ(storage[used], 0xCC);
        EXPECT_EQ(storage[c.bytes - 1], 0xCC);
    }
}

TEST(EventQueue, FullQueueWithoutErrorCallbackAndNullQueue) {
    const LibraryContextPtr context = CreateLibraryContext();
    PelnoxEventQueue* q =
        PelnoxQueueCreate(context.get(), 2, context->eventStore, sizeof context->eventStore);
    ASSERT_NE(q, nullptr);
    PelnoxEvent event{};
    event.ulEvKind = kEvRead;
    // Three posts into two slots overfill the ring with no callback installed by the test. The
    // same record serves for each, since a post leaves its kind in place.
    for (int i = 0; i < 3; ++i) {
        PelnoxWrEvent(context.get(), q, &event);
    }
    EXPECT_EQ(q->ulWriteCount, 3u);
    EXPECT_TRUE(PelnoxQueueBusy(q));
    // A context whose queue was never made posts nothing.
    PelnoxWrEvent(context.get(), nullptr, &event);
    EXPECT_FALSE(PelnoxQueueBusy(nullptr));
    EXPECT_EQ(PelnoxWriteSlot(nullptr), nullptr);
}

} // namespace
