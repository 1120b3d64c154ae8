/* One of three units that define struct point alike. */
#include "shapes.h"

static struct point origin_b;

int area_b(struct point* p) {
    origin_b.x += p->x;
    return p->x * p->y + origin_b.x;
}
