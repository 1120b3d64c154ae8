/* Types that every unit of the fixture programs shares. */
#ifndef SHAPES_H
#define SHAPES_H

#define SHAPE_COUNT 4
#define SQUARE(x) ((x) * (x))

/* Alike in three units; point_d.c defines it differently. */
struct point {
    int x;
    int y;
};

typedef unsigned int u32;
typedef u32 word;
typedef word cell;

enum colour { RED, GREEN = 5, BLUE };

int area_a(struct point* p);
int area_b(struct point* p);
int area_c(struct point* p);
int area_d(int n);

#endif
