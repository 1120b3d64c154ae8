// The shapes of a scene, declared for every unit that reads them.
struct shape {
    int kind;
    int sides;
};
extern struct shape g_shapes[3];
int fib(int n);
