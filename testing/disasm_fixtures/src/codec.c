/* Integer, floating-point and control-flow code of the kinds a compiler emits: loops, calls,
   a jump table, tail calls, loads and stores of every width, conversions and compares. */
typedef unsigned long long u64;

struct sample {
    signed char c;
    short h;
    int w;
    long long d;
    float f;
    double g;
};

extern int sink(int value);
extern void report(const struct sample *s);

int checksum(const unsigned char *data, unsigned length) {
    unsigned sum = 0;
    for (unsigned i = 0; i < length; ++i) {
        sum = (sum << 5) ^ (sum >> 27) ^ data[i];
    }
    return (int)sum;
}

u64 mix(u64 a, u64 b, unsigned shift) {
    u64 r = a * b + (a >> (shift & 63)) - (b << 3);
    r ^= r >> 33;
    return r / (b | 1) + r % 7;
}

double scale(const struct sample *s, double factor) {
    double v = s->g * factor + (double)s->f - (double)s->w;
    if (v < 0.0) {
        v = -v;
    }
    return v / (factor + 1.0);
}

int classify(int code) {
    switch (code) {
    case 0: return sink(11);
    case 1: return sink(22) + 1;
    case 2: return sink(33) * 3;
    case 3: return sink(44) - code;
    case 4: return sink(55) ^ code;
    case 5: return sink(66) | 2;
    default: return -1;
    }
}

void fill(struct sample *s, int n) {
    s->c = (signed char)n;
    s->h = (short)(n * 3);
    s->w = n * n;
    s->d = (long long)n << 40;
    s->f = (float)n / 3.0f;
    s->g = (double)s->d * 0.5;
    if (s->f > 2.5f && s->g != 0.0) {
        report(s);
    }
}

int walk(int (*fn)(int), int n) {
    int total = 0;
    while (n-- > 0) {
        total += fn(n);
        if (total > 1000) {
            break;
        }
    }
    return sink(total);
}
