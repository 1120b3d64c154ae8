/* One of three units that define struct point alike. */
#include "shapes.h"

static struct point origin_c;

int area_c(struct point* p) {
    origin_c.x += p->x;
    return p->x * p->y + origin_c.x;
}
