// Single and multiple inheritance with members declared along two paths, a base reached twice,
// and operator functions (members, a free one, a conversion, new and delete), as initialised
// globals of a program without the C++ library; and virtual bases, in an object its constructor
// builds when the program runs (it stops in objects_built then).

struct Root {
    int rootValue;
    short rootShort;
};
struct Base : Root {
    int baseMember;
    int shared;
};
struct Other {
    char pad[3];
    int otherMember;
    int shared;
};
struct Derived : Base, Other {
    int own;
};
struct Deeper : Derived {
    char tail;
    unsigned flags : 3;
    float ratio;
    double scale;
};

// Twice reached along two paths: its member is ambiguous in Both.
struct Twice {
    int twice;
};
struct TwiceA : Twice {
    int a;
};
struct TwiceB : Twice {
    int b;
};
struct Both : TwiceA, TwiceB {
    int both;
};

// Virtual bases: the diamond holds one VRoot, found through the offsets its tables give at run
// time.
struct VRoot {
    int vValue;
};
struct VLeft : virtual VRoot {
    int left;
};
struct VRight : virtual VRoot {
    int right;
};
struct Diamond : VLeft, VRight {
    int diamond;
};

struct Vector {
    int x;
    int y;
    Vector operator+(const Vector& other) const;
    int operator[](int index) const;
    bool operator==(const Vector& other) const;
    Vector& operator+=(const Vector& other);
    int operator()(int scale) const;
    operator int() const;
    static void* operator new(unsigned int size);
    static void operator delete(void* pointer);
};

Vector Vector::operator+(const Vector& other) const {
    return Vector{x + other.x, y + other.y};
}
int Vector::operator[](int index) const {
    return index == 0 ? x : y;
}
bool Vector::operator==(const Vector& other) const {
    return x == other.x && y == other.y;
}
Vector& Vector::operator+=(const Vector& other) {
    x += other.x;
    y += other.y;
    return *this;
}
int Vector::operator()(int scale) const {
    return scale * (x + y);
}
Vector::operator int() const {
    return x * y;
}
static char vectorArena[64];
void* Vector::operator new(unsigned int) {
    return vectorArena;
}
void Vector::operator delete(void*) {}

Vector operator-(const Vector& a, const Vector& b) {
    return Vector{a.x - b.x, a.y - b.y};
}

Deeper deeper = {{{{0x11111111, 0x2222}, 0x33333333, 0x44444444},
                  {{'p', 'q', 'r'}, 0x55555555, 0x66666666},
                  0x77777777},
                 'z',
                 5,
                 1.5f,
                 -2.25};
Deeper* deeperPointer = &deeper;
Derived derived = {{{0x01020304, 0x0506}, 0x0708090a, 0x0b0c0d0e},
                   {{'a', 'b', 'c'}, 0x0f101112, 0x13141516},
                   0x1718191a};
Both both = {{{0x1234}, 0x5678}, {{0x9abc}, 0xdef0}, 0x4321};
Vector vectors[2] = {{3, 4}, {5, 6}};
// Built at run time, by the constructors _start calls.
Diamond diamond;
Diamond* diamondPointer = &diamond;

int use_all() {
    Vector sum = vectors[0] + vectors[1];
    sum += vectors[0];
    Vector difference = vectors[1] - vectors[0];
    Vector* made = new Vector{1, 2};
    int total = sum[0] + sum(2) + int(difference) + (sum == difference) + made->x;
    delete made;
    return total + deeper.tail + deeperPointer->own + both.both + derived.rootShort;
}

// Where the program stops with its objects built.
extern "C" void objects_built() {}

extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

extern "C" void _start() {
    for (void (**construct)() = __init_array_start; construct != __init_array_end; ++construct)
        (*construct)();
    diamond.vValue = 0x5151;
    diamond.left = 0x5252;
    diamond.right = 0x5353;
    diamond.diamond = 0x5454;
    objects_built();
    use_all();
    for (;;) {
    }
}
