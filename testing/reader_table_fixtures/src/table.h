/* Types the units of the C program share. */
#ifndef TABLE_H
#define TABLE_H

typedef unsigned int u32;
typedef u32 counter_t;

/* The values 0, 4 and 5 leave 0, 1 and 2 modulo 3, the index shape_area uses. */
enum mode { MODE_IDLE, MODE_RUN = 4, MODE_STOP };

struct vec {
    int x;
    int y;
};

/* Which end of whole bytes[0] holds depends on the target's byte order. */
union word {
    u32 whole;
    unsigned char bytes[4];
    struct {
        unsigned short low, high;
    } halves;
};

struct shape {
    const char* name;
    enum mode mode;
    struct vec corners[3];
    union word tag;
    struct shape* next;
};

typedef struct shape shape_t;
/* Takes the running total and returns the new one. */
typedef int (*visit_fn)(const struct shape*, int);

extern shape_t g_shapes[2];
extern const struct vec g_origin;
extern volatile counter_t g_ticks;

int shape_area(const shape_t* s);
int walk_shapes(visit_fn visit, int seed);
counter_t tick(int steps);
int ra_in_register(int value);
int cfa_on_t8(int value);
int s0_in_register(int value);

#endif
