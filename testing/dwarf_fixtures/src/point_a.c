/* One of three units that define struct point alike. */
#include "shapes.h"

static struct point origin_a;

int area_a(struct point* p) {
    origin_a.x += p->x;
    return p->x * p->y + origin_a.x;
}
