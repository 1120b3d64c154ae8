/* Gives both fixture units the same enumeration and two function prototypes. */
enum colour { red, green, blue };
int scale(int value, int by);
int count_colours(enum colour c);
