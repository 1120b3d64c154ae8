/* The kernel's lists: a ring through the end marker, items appended before the marker. */
#include "FreeRTOS.h"

void vListInitialise(List_t* list) {
    /* The marker has only a list item's first three fields, so nothing may reach owner or
       container through this cast. */
    list->pxIndex = (ListItem_t*)&list->xListEnd;
    list->xListEnd.xItemValue = 0xFFFFFFFFu;
    list->xListEnd.pxNext = (ListItem_t*)&list->xListEnd;
    list->xListEnd.pxPrevious = (ListItem_t*)&list->xListEnd;
    list->uxNumberOfItems = 0;
}

void vListInsertEnd(List_t* list, ListItem_t* item) {
    ListItem_t* end = (ListItem_t*)&list->xListEnd;
    item->pxNext = end;
    item->pxPrevious = end->pxPrevious;
    /* Must run before the marker's pxPrevious changes; in an empty list that is the marker itself,
       whose pxNext becomes the item. */
    end->pxPrevious->pxNext = item;
    end->pxPrevious = item;
    item->pxContainer = list;
    list->uxNumberOfItems++;
}

UBaseType_t uxListRemove(ListItem_t* item) {
    List_t* list = item->pxContainer;
    item->pxNext->pxPrevious = item->pxPrevious;
    item->pxPrevious->pxNext = item->pxNext;
    /* Stepping back keeps pxIndex on a linked entry whose pxNext is the removed item's successor. */
    if (list->pxIndex == item)
        list->pxIndex = item->pxPrevious;
    item->pxContainer = 0;
    list->uxNumberOfItems--;
    return list->uxNumberOfItems;
}
