// Classes defined in a header that two units include: each unit's debug information carries a
// definition of every class it uses.
namespace members {

struct Base {
    int base_value;
    int BaseValue() const { return base_value; }
};

struct Other {
    short other;
};

class Derived : public Base, public Other {
public:
    unsigned char flags;
    static int instances;
    static const int kLimit = 7;
    int Compute(int by) const;
    static int Made();

private:
    long total;
};

union Number {
    int whole;
    float real;
    unsigned char bytes[4];
};

struct Empty {};

// Alike in both units: data members only.
struct Point {
    short x;
    short y;
};

// Their data alike in both units, but the second unit's definitions declare more: a member
// function, and in "Tally" besides a static data member, which that unit defines.
struct Shape {
    int width;
    int height;
#ifdef MEMBERS_SECOND_UNIT
    int Area() const;
#endif
};

struct Tally {
    int count;
#ifdef MEMBERS_SECOND_UNIT
    static int tallies;
    int Add(int by);
#endif
};

} // namespace members

int use_members_b();
