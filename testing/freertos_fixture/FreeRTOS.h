/* The kernel's types of the FreeRTOS-shaped program: doubly linked lists whose items point back
   at their owners, and the task control block that keeps the task's saved stack pointer first. */
#ifndef FREERTOS_SHAPED_H
#define FREERTOS_SHAPED_H

typedef unsigned int UBaseType_t;
typedef int BaseType_t;
typedef unsigned int TickType_t;
typedef unsigned int StackType_t;
typedef void (*TaskFunction_t)(void*);

#define configMAX_PRIORITIES 5
#define configMAX_TASK_NAME_LEN 16
#define pdPASS 1

struct xLIST;
struct xLIST_ITEM {
    TickType_t xItemValue;
    struct xLIST_ITEM* pxNext;
    struct xLIST_ITEM* pxPrevious;
    void* pvOwner;
    struct xLIST* pxContainer;
};
typedef struct xLIST_ITEM ListItem_t;

/* The end marker of a list: an item without owner or container. */
struct xMINI_LIST_ITEM {
    TickType_t xItemValue;
    struct xLIST_ITEM* pxNext;
    struct xLIST_ITEM* pxPrevious;
};
typedef struct xMINI_LIST_ITEM MiniListItem_t;

typedef struct xLIST {
    volatile UBaseType_t uxNumberOfItems;
    ListItem_t* pxIndex;
    MiniListItem_t xListEnd;
} List_t;

typedef struct tskTaskControlBlock {
    /* The context switch keeps the task's frame address here, at offset 0. */
    volatile StackType_t* pxTopOfStack;
    ListItem_t xStateListItem;
    ListItem_t xEventListItem;
    UBaseType_t uxPriority;
    StackType_t* pxStack;
    char pcTaskName[configMAX_TASK_NAME_LEN];
    UBaseType_t uxTCBNumber;
} tskTCB;
typedef tskTCB TCB_t;
typedef TCB_t* TaskHandle_t;

void vListInitialise(List_t* list);
void vListInsertEnd(List_t* list, ListItem_t* item);
UBaseType_t uxListRemove(ListItem_t* item);

extern TCB_t* volatile pxCurrentTCB;

/* The port: builds a new task's first frame; saves the running task's registers (each loaded
   with the marker plus its number first), switches and, once the task runs again, stores the
   registers it resumed with in seen[] (32 general registers, then hi and lo) before returning. */
StackType_t* pxPortInitialiseStack(StackType_t* top, TaskFunction_t code, void* parameters);
void vPortYieldMarked(StackType_t marker, StackType_t* seen);
void vPortStartFirstTask(TCB_t* task) __attribute__((noreturn));
extern StackType_t ulPortStatusWord;

void vTaskSwitchContext(void);

#endif
