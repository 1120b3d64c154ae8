/*
 * Pins the memory layout of the simulator context and of the records embedded in it. Macros turn a
 * member name into a Field with its measured offset and size, tables pair each Field with the size
 * it must have, and a walk down each table checks that a field begins no earlier than the one
 * before it ends. Table order stands for declaration order, so a change to a struct needs the same
 * change here.
 */
#include "korvasim/sim/korva_marlstone_context.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <vector>

namespace {

// Standard layout makes offsetof well defined in the tables below, and a trivially copyable type
// may be copied as raw bytes.
static_assert(std::is_standard_layout<KORVAMARLSTONECONTEXT>::value &&
                  std::is_trivially_copyable<KORVAMARLSTONECONTEXT>::value,
              "the context is allocated zero-filled and freed in one piece");

// Measured facts about one member; the expected size stays apart, as the second half of each table
// pair.
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t size;
};

// The member is written once, so name, offset and size are sure to belong to the same field;
// sizeof on a qualified member needs no object.
#define CONTEXT_FIELD(f)                                                                           \
    Field {                                                                                        \
#f, offsetof(KORVAMARLSTONECONTEXT, f), sizeof(KORVAMARLSTONECONTEXT::f)                   \
    }

// Every field, in declaration order, with its size.
TEST(KorvaMarlstoneContext, FieldsKeepTheirOrderAndSizes) {
    // Arrays are given as count times element size: 7 * 24 means seven read-pipeline entries of 24
    // bytes, a size the next test checks. Pointers use sizeof, so the table holds for 4-byte and
    // 8-byte pointers.
    const std::vector<std::pair<Field, std::size_t>> fields = {
        {CONTEXT_FIELD(ulCoreConfig), 4},
        {CONTEXT_FIELD(lHaltState), 4},
        {CONTEXT_FIELD(ulFlags), 4},
        {CONTEXT_FIELD(dCycles), 8},
        {CONTEXT_FIELD(dIdleCycles), 8},
        {CONTEXT_FIELD(aulCT), 32 * 4},
        {CONTEXT_FIELD(aulD0), 32 * 4},
        {CONTEXT_FIELD(aulD1), 32 * 4},
        {CONTEXT_FIELD(aulA0), 16 * 4},
        {CONTEXT_FIELD(aulA1), 16 * 4},
        {CONTEXT_FIELD(aulFXEven), 8 * 4},
        {CONTEXT_FIELD(aulFXOdd), 8 * 4},
        {CONTEXT_FIELD(aulPR0), 8 * 4},
        {CONTEXT_FIELD(aulPI0), 4 * 4},
        {CONTEXT_FIELD(aulLA0), 8 * 4},
        {CONTEXT_FIELD(aulMA0), 8 * 4},
        {CONTEXT_FIELD(aulPR1), 8 * 4},
        {CONTEXT_FIELD(aulPI1), 4 * 4},
        {CONTEXT_FIELD(aulLA1), 8 * 4},
        {CONTEXT_FIELD(aulMA1), 8 * 4},
        {CONTEXT_FIELD(aulLinkAddr), 4 * 4},
        {CONTEXT_FIELD(aulLinkValid), 4 * 4},
        {CONTEXT_FIELD(aulLinkState), 4 * 4},
        {CONTEXT_FIELD(aulLinkWide), 4 * 4},
        {CONTEXT_FIELD(aulACF), 8 * 4},
        {CONTEXT_FIELD(aulTR), 8 * 4},
        {CONTEXT_FIELD(aulTX), 16 * 4},
        {CONTEXT_FIELD(aulTT), 5 * 4},
        {CONTEXT_FIELD(ulRdCount), 4},
        {CONTEXT_FIELD(aRdPipe), 7 * 24},
        {CONTEXT_FIELD(ulRdMode), 4},
        {CONTEXT_FIELD(aulDR0), 16 * 4},
        {CONTEXT_FIELD(aulDR1), 16 * 4},
        {CONTEXT_FIELD(ulPC), 4},
        {CONTEXT_FIELD(ulPCX), 4},
        {CONTEXT_FIELD(ulInstPC), 4},
        {CONTEXT_FIELD(ulNextPC), 4},
        {CONTEXT_FIELD(ulNextPC2), 4},
        {CONTEXT_FIELD(ulPCWritten), 4},
        {CONTEXT_FIELD(ulThread), 4},
        {CONTEXT_FIELD(ulIntLevel), 4},
        {CONTEXT_FIELD(ulStep), 4},
        {CONTEXT_FIELD(ulPriv), 4},
        {CONTEXT_FIELD(ulStat23), 4},
        {CONTEXT_FIELD(ulStat22), 4},
        {CONTEXT_FIELD(ulStat20), 4},
        {CONTEXT_FIELD(ulTrapReason), 4},
        {CONTEXT_FIELD(ulHaltReason), 4},
        {CONTEXT_FIELD(ulLock0Held), 4},
        {CONTEXT_FIELD(ulLock1Held), 4},
        {CONTEXT_FIELD(ulLock0Owner), 4},
        {CONTEXT_FIELD(ulLock1Owner), 4},
        {CONTEXT_FIELD(ulRepeat), 4},
        {CONTEXT_FIELD(ulTimerCount), 4},
        {CONTEXT_FIELD(ulMemOut), 4},
        {CONTEXT_FIELD(ulRdOut), 4},
        {CONTEXT_FIELD(ulCoproOut), 4},
        {CONTEXT_FIELD(pfnUser), sizeof(void (*)())},
        {CONTEXT_FIELD(pfnLog), sizeof(void (*)())},
        {CONTEXT_FIELD(pfnError), sizeof(void (*)())},
        {CONTEXT_FIELD(pEventQueue), sizeof(void*)},
        {CONTEXT_FIELD(evRequest), sizeof(PelnoxEvent)},
        {CONTEXT_FIELD(evReply), sizeof(PelnoxEvent)},
        {CONTEXT_FIELD(pMaster), sizeof(void*)},
        {CONTEXT_FIELD(ulThreads), 4},
        {CONTEXT_FIELD(aulCatch), 208},
        {CONTEXT_FIELD(eventStore), 16384},
        {CONTEXT_FIELD(pRecipOps), sizeof(void*)},
        {CONTEXT_FIELD(disasm), sizeof(korvadisasm::KORVADISCONTEXT)},
        {CONTEXT_FIELD(encoder), sizeof(PyrnEncState)},
    };
    // End of the previous field. The first three fields take 12 bytes; if dCycles needs 8-byte
    // alignment it begins at 16, and the gap passes because 16 >= 12.
    std::size_t end = 0;
    for (const auto& [field, size] : fields) {
        EXPECT_EQ(field.size, size) << field.name;
        // Two members swapped in the struct would give the later row an offset below end. Gaps
        // pass, so a newly added member is checked once it has a row here.
        EXPECT_GE(field.offset, end) << field.name << " overlaps or precedes the field before";
        end = field.offset + field.size;
    }
    // The struct may have padding after its last field, so the end can fall short of its size.
    EXPECT_LE(end, sizeof(KORVAMARLSTONECONTEXT));
    // The context's queue and its sixteen slots fit in the event store.
    EXPECT_LE(sizeof(PelnoxEventQueue) + kPelnoxQueueSlots * sizeof(PelnoxEvent),
              sizeof(KORVAMARLSTONECONTEXT::eventStore));
    // The queue object lives in this raw space, so the offset must be a multiple of its alignment.
    // Offsets are relative, so the context itself must start on such a boundary as well.
    EXPECT_EQ(offsetof(KORVAMARLSTONECONTEXT, eventStore) % alignof(PelnoxEventQueue), 0u);
}

// offsetof takes the type by name, so each record type gets its own macro of the same shape.
#define EVENT_FIELD(f)                                                                             \
    Field {                                                                                        \
#f, offsetof(PelnoxEvent, f), sizeof(PelnoxEvent::f)                                       \
    }
#define RD_FIELD(f)                                                                                \
    Field {                                                                                        \
#f, offsetof(PelnoxRdEntry, f), sizeof(PelnoxRdEntry::f)                                   \
    }
#define ENCODER_FIELD(f)                                                                           \
    Field {                                                                                        \
#f, offsetof(PyrnEncState, f), sizeof(PyrnEncState::f)                                     \
    }

// The records inside the context: the event record, a read-pipeline entry, the encoder state.
TEST(KorvaMarlstoneContext, EmbeddedRecordsKeepTheirFieldOrder) {
    // With 8-byte pointers the event's fields add up to 8 + 6 * 4 + 5 = 37 bytes, and pointer
    // alignment rounds the record up to at least 40; that size counts sixteen times in the event
    // store.
    const std::vector<std::pair<Field, std::size_t>> records[] = {
        {{EVENT_FIELD(pEvNext), sizeof(void*)},
         {EVENT_FIELD(ulEvThread), 4},
         {EVENT_FIELD(ulEvKind), 4},
         {EVENT_FIELD(ulEvAddr), 4},
         {EVENT_FIELD(ulEvData0), 4},
         {EVENT_FIELD(ulEvData1), 4},
         {EVENT_FIELD(ulEvLanes), 4},
         {EVENT_FIELD(bEvStatus), 1},
         {EVENT_FIELD(bEvPriv), 1},
         {EVENT_FIELD(bEvUnit), 1},
         {EVENT_FIELD(bEvDest), 1},
         {EVENT_FIELD(bEvFlags), 1}},
        {{RD_FIELD(ulAddrLanes), 4},
         {RD_FIELD(ulValue0), 4},
         {RD_FIELD(ulValue1), 4},
         {RD_FIELD(ulDest), 4},
         {RD_FIELD(ulRaw0), 4},
         {RD_FIELD(ulRaw1), 4}},
        {{ENCODER_FIELD(ulVersion1), 4},
         {ENCODER_FIELD(ulVersion2), 4},
         {ENCODER_FIELD(pForms), sizeof(void*)}},
    };
    for (const auto& fields : records) {
        // Offsets count from each record's own start, so the running end begins again at zero.
        std::size_t end = 0;
        for (const auto& [field, size] : fields) {
            EXPECT_EQ(field.size, size) << field.name;
            EXPECT_GE(field.offset, end) << field.name;
            end = field.offset + field.size;
        }
    }
    // Six 4-byte fields make exactly 24, so the entry has no padding; the size of aRdPipe in the
    // first test rests on this.
    EXPECT_EQ(sizeof(PelnoxRdEntry), 24u);
}

} // namespace
