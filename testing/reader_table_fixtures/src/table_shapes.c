/*
 * Folds a visitor over the linked shapes, computes scaled areas, and keeps the tick counter.
 */
#include "table.h"

volatile counter_t g_ticks;
static const int s_scale[3] = {1, 2, 3};

static inline int clamp(int v, int lo, int hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

static int cross(const struct vec* a, const struct vec* b)
{
    return a->x * b->y - a->y * b->x;
}

int shape_area(const shape_t* s)
{
    /* Shoelace sum, twice the signed area: (0,0), (4,0), (0,3) gives 12, so area 6, then times 2
       for MODE_RUN. */
    int twice = cross(&s->corners[0], &s->corners[1]) + cross(&s->corners[1], &s->corners[2]) +
                cross(&s->corners[2], &s->corners[0]);
    if (twice < 0)
        twice = -twice;
    return clamp(twice / 2, 0, 1000) * s_scale[s->mode % 3];
}

int walk_shapes(visit_fn visit, int seed)
{
    const struct shape* s;
    int acc = seed;
    for (s = &g_shapes[0]; s; s = s->next) {
        union word w = s->tag;
        acc = visit(s, acc) + clamp(w.bytes[0], 0, 9);
    }
    return acc;
}

counter_t tick(int steps)
{
    static counter_t last;
    while (steps-- > 0)
        g_ticks++;
    /* Adds the whole tick count, not steps: from zero, tick(1) then tick(2) return 1 and 4. */
    last += g_ticks;
    return last;
}
