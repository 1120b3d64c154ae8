/* A program shaped as a FreeRTOS kernel runs it: four tasks on the kernel's lists, switched by
   the port's frames (PORT_LAYOUT in portasm.S, the frame builder in the build's port file).
   "Blinker" (priority 3) runs first and delays itself onto the delayed list, "Sensor reader"
   (priority 2) suspends itself, then "Logger" and "Control loop" (priority 1) share the processor:
   Logger yields, and Control loop calls freertos_stop with the other three waiting in frames.
   Each task loads its marker plus a register's number into every register it saves before it
   gives up the processor, so that every build saves the same values; only stack pointers, frame
   pointers and code addresses differ between builds. When Control loop yields at the stop,
   Logger resumes, stores the registers it resumed with in its row of ulSeenRegisters and calls
   freertos_resumed. */
#include "FreeRTOS.h"

#define TASKS 4
#define STACK_WORDS 1024
#define SEEN_WORDS 34

TCB_t* volatile pxCurrentTCB;
static List_t pxReadyTasksLists[configMAX_PRIORITIES];
static List_t xDelayedTaskList1;
static List_t xDelayedTaskList2;
static List_t* volatile pxDelayedTaskList;
static List_t* volatile pxOverflowDelayedTaskList;
static List_t xPendingReadyList;
static List_t xTasksWaitingTermination;
static List_t xSuspendedTaskList;
static volatile TickType_t xTickCount;
static volatile UBaseType_t uxCurrentNumberOfTasks;

static TCB_t xTaskBlocks[TASKS];
static StackType_t xTaskStacks[TASKS][STACK_WORDS] __attribute__((aligned(16)));
/* By task number: the marker its registers carry, and the registers it resumed with. */
StackType_t ulTaskMarkers[TASKS] = {0x11000000, 0x22000000, 0x33000000, 0x44000000};
StackType_t ulSeenRegisters[TASKS][SEEN_WORDS];
volatile StackType_t ulProgress;

static void prvInitialiseTaskLists(void) {
    for (int priority = 0; priority < configMAX_PRIORITIES; ++priority)
        vListInitialise(&pxReadyTasksLists[priority]);
    vListInitialise(&xDelayedTaskList1);
    vListInitialise(&xDelayedTaskList2);
    vListInitialise(&xPendingReadyList);
    vListInitialise(&xTasksWaitingTermination);
    vListInitialise(&xSuspendedTaskList);
    pxDelayedTaskList = &xDelayedTaskList1;
    pxOverflowDelayedTaskList = &xDelayedTaskList2;
}

BaseType_t xTaskCreate(TaskFunction_t code, const char* const name, const unsigned short depth,
                       void* const parameters, UBaseType_t priority, TaskHandle_t* const created) {
    UBaseType_t number = uxCurrentNumberOfTasks;
    TCB_t* task = &xTaskBlocks[number];
    (void)depth;
    if (number == 0)
        prvInitialiseTaskLists();
    int i = 0;
    for (; i < configMAX_TASK_NAME_LEN - 1 && name[i] != 0; ++i)
        task->pcTaskName[i] = name[i];
    task->pcTaskName[i] = 0;
    task->uxPriority = priority;
    task->uxTCBNumber = number;
    task->pxStack = xTaskStacks[number];
    task->pxTopOfStack = pxPortInitialiseStack(xTaskStacks[number] + STACK_WORDS, code, parameters);
    task->xStateListItem.pvOwner = task;
    task->xEventListItem.pvOwner = task;
    vListInsertEnd(&pxReadyTasksLists[priority], &task->xStateListItem);
    uxCurrentNumberOfTasks = number + 1;
    if (created)
        *created = task;
    return pdPASS;
}

/* The next task of the highest priority that has one ready, round robin within a priority. */
void vTaskSwitchContext(void) {
    int priority = configMAX_PRIORITIES - 1;
    while (pxReadyTasksLists[priority].uxNumberOfItems == 0)
        --priority;
    List_t* list = &pxReadyTasksLists[priority];
    list->pxIndex = list->pxIndex->pxNext;
    if ((void*)list->pxIndex == (void*)&list->xListEnd)
        list->pxIndex = list->pxIndex->pxNext;
    pxCurrentTCB = list->pxIndex->pvOwner;
}

static void prvYield(void) {
    UBaseType_t number = pxCurrentTCB->uxTCBNumber;
    vPortYieldMarked(ulTaskMarkers[number], ulSeenRegisters[number]);
}

void taskYIELD(void) {
    prvYield();
}

void vTaskDelay(const TickType_t ticks) {
    TickType_t wake = xTickCount + ticks;
    ListItem_t* item = &pxCurrentTCB->xStateListItem;
    uxListRemove(item);
    item->xItemValue = wake;
    vListInsertEnd(wake < xTickCount ? pxOverflowDelayedTaskList : pxDelayedTaskList, item);
    prvYield();
}

void vTaskSuspend(TaskHandle_t task) {
    TCB_t* suspended = task ? task : pxCurrentTCB;
    uxListRemove(&suspended->xStateListItem);
    vListInsertEnd(&xSuspendedTaskList, &suspended->xStateListItem);
    if (suspended == pxCurrentTCB)
        prvYield();
}

void vTaskStartScheduler(void) {
    vTaskSwitchContext();
    vPortStartFirstTask(pxCurrentTCB);
}

/* The breakpoint of the tests: Control loop runs, the other three wait. */
void freertos_stop(void) {
    ulProgress++;
}

/* Reached when Logger has resumed from the frame it waited in. */
void freertos_resumed(void) {
    ulProgress++;
}

static void prvBlinkerTask(void* parameters) {
    ulProgress += (StackType_t)parameters;
    for (;;)
        vTaskDelay(100);
}

static void prvSensorTask(void* parameters) {
    ulProgress += (StackType_t)parameters;
    for (;;)
        vTaskSuspend(0);
}

static void prvLoggerTask(void* parameters) {
    ulProgress += (StackType_t)parameters;
    for (;;) {
        taskYIELD();
        freertos_resumed();
    }
}

static void prvControlTask(void* parameters) {
    ulProgress += (StackType_t)parameters;
    for (;;) {
        freertos_stop();
        taskYIELD();
    }
}

int main(void) {
    xTaskCreate(prvBlinkerTask, "Blinker", STACK_WORDS, (void*)1, 3, 0);
    xTaskCreate(prvSensorTask, "Sensor reader", STACK_WORDS, (void*)2, 2, 0);
    xTaskCreate(prvLoggerTask, "Logger", STACK_WORDS, (void*)3, 1, 0);
    xTaskCreate(prvControlTask, "Control loop", STACK_WORDS, (void*)4, 1, 0);
    vTaskStartScheduler();
    return 0;
}
