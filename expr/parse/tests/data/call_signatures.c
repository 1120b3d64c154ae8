/* Functions whose calls the evaluator checks before anything runs: structures passed and returned
   by value, by pointer, and mixed with integers; and parameters of several types, to which the
   arguments are converted. Never run; built only for its debug information. */

struct pair {
    int first;
    int second;
};

struct pair make_pair(int a, int b) {
    struct pair made = {a, b};
    return made;
}

int pair_sum(struct pair p) {
    return p.first + p.second;
}

int pair_sum_at(const struct pair* p) {
    return p->first + p->second;
}

int offset_first(int n, struct pair p) {
    return n + p.first;
}

struct pair* pair_self(struct pair* p) {
    return p;
}

long long widen(signed char c, unsigned short s, unsigned int u, double d, int* p, _Bool b) {
    return c + s + u + (int)d + (p != 0) + b;
}

void _start(void) {
    widen(1, 2, 3, 4.0, 0, 1);
    struct pair p = make_pair(1, 2);
    offset_first(pair_sum(p), *pair_self(&p));
    pair_sum_at(&p);
    for (;;) {
    }
}
