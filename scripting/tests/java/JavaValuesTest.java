import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.probe.script_values_probe;
import java.lang.reflect.Method;
import java.math.BigInteger;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.atomic.AtomicLong;

// Every kind of value crosses from Java into the library and back through the probe module.
public class JavaValuesTest {
    private static final JavaChecks checks = new JavaChecks();

    private static BigInteger two(int power) {
        return BigInteger.ONE.shiftLeft(power);
    }

    // What the library sees of each Java object: its type word.
    private static void typeWords() throws Exception {
        Method method = Object.class.getMethod("toString");
        Object[][] cases = {
            {Integer.valueOf(5), 0x128204L},
            {Short.valueOf((short) 7), 0x128204L},
            {Byte.valueOf((byte) -1), 0x128204L},
            {new AtomicLong(1L << 40), 0x128204L},
            {Long.valueOf(5), 0x128208L},
            {Float.valueOf(1.5f), 0x138304L},
            {Double.valueOf(2.5), 0x138308L},
            {Boolean.TRUE, 0x110101L},
            {"text", 0x50500L},
            {BigInteger.valueOf(5), 0x28210L},
            {new byte[] {1}, 0x6c201L},
            {new short[] {1}, 0x6c202L},
            {new int[] {1}, 0x6c204L},
            {new long[] {1}, 0x6c208L},
            {new float[] {1}, 0x6c304L},
            {new double[] {1}, 0x6c308L},
            {new char[] {'a'}, 0x170700L},
            {new boolean[] {true}, 0x170700L},
            {new String[] {"a"}, 0x164700L},
            {new Integer[] {1}, 0x164700L},
            {new Object[] {1, "a"}, 0x164700L},
            {new HashMap<String, Integer>(), 0x194700L},
            {new TreeMap<String, Integer>(Map.of("a", 1)), 0x194700L},
            {method, 0x170701L},
            {new Object(), 0x170700L},
            {null, 0L},
        };
        for (Object[] c : cases) {
            checks.equal(c[1], script_values_probe.TypeWord(c[0]),
                         "type word of " + JavaChecks.describe(c[0]));
        }
        checks.equal("Java integer (4 bytes)", script_values_probe.TypeText(5), "type text");
        checks.equal("Java list or array type object",
                     script_values_probe.TypeText(new String[] {"a"}), "type text of an array");
        checks.equal("value", script_values_probe.ParameterName(5), "parameter name");
    }

    // Numbers and booleans stay Java objects and are read through their own methods.
    private static void javaHeldReads() {
        checks.equal(-2147483648L, script_values_probe.ToInteger(Integer.MIN_VALUE), "int min");
        checks.equal(Long.MAX_VALUE, script_values_probe.ToInteger(Long.MAX_VALUE), "long max");
        checks.equal(1L << 40, script_values_probe.ToInteger(new AtomicLong(1L << 40)),
                     "a Number read with longValue");
        checks.equal(5.0, script_values_probe.ToDouble(5), "Integer 5 as double");
        checks.equal(1.5, script_values_probe.ToDouble(1.5f), "Float as double");
        checks.equal(2L, script_values_probe.ToInteger(2.9), "Double truncated");
        checks.equal(two(64).subtract(BigInteger.ONE), script_values_probe.ToUnsigned(-1L),
                     "Long -1 as unsigned");
        checks.equal(true, script_values_probe.ToBool(Boolean.TRUE), "Boolean true");
        checks.equal(false, script_values_probe.ToBool(Boolean.FALSE), "Boolean false");
        checks.equal("5", script_values_probe.Text(5), "text of Integer");
        checks.equal("2.5", script_values_probe.Text(2.5), "text of Double");
        checks.equal("true", script_values_probe.Text(true), "text of Boolean");
        checks.equal("(a, b)", script_values_probe.Text(new String[] {"a", "b"}),
                     "text of a String array");
        checks.equal("{Java object}", script_values_probe.Text(new Object()), "text of an object");
        checks.throwsExactly(XQscript.InvalidConversion.class,
                             "Conversion to integer : can't convert from Java object in parameter 'value'",
                             () -> script_values_probe.ToInteger(new Object()),
                             "an object is no integer");
    }

    // BigInteger: up to 128 bits it becomes a native integer, beyond that it is refused.
    private static void bigIntegers() {
        Object[][] accepted = {
            {two(100), 0x28210L},
            {two(127).negate(), 0x28210L},
            {two(127).subtract(BigInteger.ONE), 0x28210L},
            {two(127), 0x20210L},
            {two(128).subtract(BigInteger.ONE), 0x20210L},
            {BigInteger.valueOf(-5), 0x28210L},
        };
        for (Object[] c : accepted) {
            BigInteger value = (BigInteger) c[0];
            checks.equal(c[1], script_values_probe.TypeWord(value), "type word of " + value);
            checks.equal(value.toString(), script_values_probe.Text(value), "text of " + value);
        }
        BigInteger[] refused = {two(128), two(127).negate().subtract(BigInteger.ONE), two(200),
                                two(200).negate()};
        for (BigInteger value : refused) {
            checks.throwsExactly(XQscript.InvalidConversion.class,
                                 "BigInteger " + value
                                         + " does not fit in a 128-bit integer in parameter 'value'",
                                 () -> script_values_probe.TypeWord(value), "refused " + value);
        }
        // And back: the narrowest Java type that holds the value.
        Object[][] back = {
            {BigInteger.valueOf(5), Integer.valueOf(5)},
            {BigInteger.valueOf(-5), Integer.valueOf(-5)},
            {two(40), Long.valueOf(1L << 40)},
            {two(63), two(63)},
            {two(100), two(100)},
            {two(64).negate(), two(64).negate()},
            {two(127).negate(), two(127).negate()},
            {two(127), two(127)},
            {two(128).subtract(BigInteger.ONE), two(128).subtract(BigInteger.ONE)},
        };
        for (Object[] c : back) {
            checks.equal(c[1], script_values_probe.Echo(c[0]), "round trip of " + c[0]);
        }
        checks.equal(two(100), script_values_probe.ToLargeInt(two(100)), "128-bit result");
    }

    // Native integers of every width and signedness reach Java as Integer, Long or BigInteger.
    private static void nativeIntegers() {
        Object[][] cases = {
            {new byte[] {-1}, -1, Integer.valueOf(-1)},
            {new byte[] {-1}, 1, Integer.valueOf(255)},
            {new short[] {-1}, -2, Integer.valueOf(-1)},
            {new short[] {-1}, 2, Integer.valueOf(65535)},
            {new int[] {Integer.MIN_VALUE}, -4, Integer.valueOf(Integer.MIN_VALUE)},
            {new int[] {0x7fffffff}, 4, Integer.valueOf(0x7fffffff)},
            {new int[] {0x80000000}, 4, Long.valueOf(2147483648L)},
            {new long[] {Long.MIN_VALUE}, -8, Long.valueOf(Long.MIN_VALUE)},
            {new long[] {Long.MAX_VALUE}, 8, Long.valueOf(Long.MAX_VALUE)},
            {new long[] {-1L}, 8, two(64).subtract(BigInteger.ONE)},
            {new float[] {1.5f}, 32, Double.valueOf(1.5)},
            {new double[] {-0.25}, 64, Double.valueOf(-0.25)},
        };
        for (Object[] c : cases) {
            checks.equal(c[2], script_values_probe.TypedElement(c[0], (Integer) c[1], 0),
                         "element of type " + c[1] + " from " + JavaChecks.describe(c[0]));
        }
        Object[][] natives = {
            {Integer.MAX_VALUE, Integer.valueOf(Integer.MAX_VALUE)},
            {Long.valueOf(5), Integer.valueOf(5)},
            {Long.MIN_VALUE, Long.valueOf(Long.MIN_VALUE)},
            {Short.valueOf((short) 3), Integer.valueOf(3)},
            {2.5, Double.valueOf(2.5)},
            {1.5f, Double.valueOf(1.5)},
            {Boolean.TRUE, Boolean.TRUE},
        };
        for (Object[] c : natives) {
            checks.equal(c[1], script_values_probe.Native(c[0]), "native copy of " + c[0]);
        }
    }

    // Primitive arrays are copied out into typed lists and come back as arrays of their type.
    private static void typedLists() {
        Object[][] cases = {
            {new byte[] {1, -2, 127}, -1},
            {new byte[] {1, -2, 127}, 1},
            {new short[] {1, -2, 32767}, -2},
            {new short[] {1, -2, 32767}, 2},
            {new int[] {1, -2, Integer.MAX_VALUE}, -4},
            {new int[] {1, -2, Integer.MIN_VALUE}, 4},
            {new long[] {1, -2, Long.MAX_VALUE}, -8},
            {new long[] {1, -2, Long.MIN_VALUE}, 8},
            {new float[] {1.5f, -2f}, 32},
            {new double[] {1.5, -2e300}, 64},
            {new byte[] {0, -1, 2}, 0},
            {new int[] {}, -4},
        };
        for (Object[] c : cases) {
            checks.equal(c[0], script_values_probe.RoundTrip(c[0], (Integer) c[1]),
                         "typed list of type " + c[1]);
            checks.equal(c[0], script_values_probe.Echo(c[0]), "echo of " + JavaChecks.describe(c[0]));
        }
        checks.equal(new byte[] {1, 0, 0, 0, 4, 3, 2, 1},
                     script_values_probe.Block(new int[] {1, 0x01020304}, -4),
                     "a memory block reaches Java as byte[]");
        script_values_probe.KeepBlob("abc");
        checks.equal(new byte[] {97, 98, 99}, script_values_probe.KeptBlob(), "a blob as byte[]");
        script_values_probe.DropOnWorker();
    }

    // Object arrays stay Java-held and are read and written in place; native lists and mappings
    // become Object arrays.
    private static void listsAndMappings() {
        String[] texts = {"p", "q"};
        checks.equal(2L, script_values_probe.Size(texts), "size of a String array");
        checks.equal("q", script_values_probe.Element(texts, 1), "element of a String array");
        Object[] objects = {"x", 1};
        script_values_probe.SetElement(objects, 0, 7);
        checks.equal(Integer.valueOf(7), objects[0], "element stored in an Object array");
        checks.throwsStarting(XQscript.CallBackError.class,
                              "Java call: storing an array element raised "
                                      + "java.lang.ArrayStoreException",
                              () -> {
                                  script_values_probe.SetElement(texts, 0, 7);
                                  return null;
                              },
                              "an Integer into a String array");
        checks.equal(new Object[] {1, "a", true, 2.5},
                     script_values_probe.Native(new Object[] {1, "a", true, 2.5}),
                     "native list of values");
        checks.equal(new Object[] {"x", "y"}, script_values_probe.Native(new String[] {"x", "y"}),
                     "native list from a String array");
        checks.equal(new String[] {"x", "5"}, script_values_probe.TextListOf(new Object[] {"x", 5}),
                     "list of texts as String[]");
        Object mapping = script_values_probe.MappingOf(
                new Object[] {new Object[] {"b", 2}, new Object[] {"a", 1}});
        checks.equal(new Object[] {new Object[] {"a", 1}, new Object[] {"b", 2}}, mapping,
                     "a mapping as pairs in key order");
        checks.throwsExactly(IndexOutOfBoundsException.class,
                             "get_element() : Index value 0 out of range for list length 0 in argument 'value'",
                             () -> script_values_probe.Element(new Object[] {}, 0),
                             "index past an Object array");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                             "get_element() : Attempt to index object that is not a list in parameter 'value'",
                             () -> script_values_probe.Element(new Object(), 1),
                             "index into an object");
        Object plain = new Object();
        checks.check(script_values_probe.Echo(plain) == plain, "an object comes back as itself");
        char[] chars = {'a'};
        checks.check(script_values_probe.Echo(chars) == chars, "a char array comes back as itself");
        checks.equal(Object.class, script_values_probe.Echo(null).getClass(),
                     "the empty value reaches Java as a plain Object");
    }

    // A java.util.Map is a mapping as Python's dict is: its entries are the items, in the map's
    // own order, keys and values converted as any other Java object.
    private static void maps() {
        Map<Object, Object> ordered = new LinkedHashMap<>();
        ordered.put("tcp-port", "4000");
        ordered.put(7, 2.5);
        ordered.put("list", new String[] {"x", "y"});
        checks.equal(new Object[] {new Object[] {"tcp-port", "4000"}, new Object[] {7, 2.5},
                                   new Object[] {"list", new Object[] {"x", "y"}}},
                     script_values_probe.Items(ordered), "items in the map's order");
        checks.equal(new Object[] {new Object[] {"7", "2.5"}, new Object[] {"list", "(x, y)"},
                                   new Object[] {"tcp-port", "4000"}},
                     script_values_probe.TextMap(ordered), "items as texts, in key order");
        checks.equal(new Object[] {new Object[] {"7", 2.5}, new Object[] {"list",
                                   new Object[] {"x", "y"}}, new Object[] {"tcp-port", "4000"}},
                     script_values_probe.Native(ordered), "native mapping of a map");
        checks.equal(new Object[] {}, script_values_probe.Items(new HashMap<String, String>()),
                     "no items of an empty map");
        checks.check(script_values_probe.Echo(ordered) == ordered, "a map comes back as itself");
    }

    // Text crosses as UTF-16 on the Java side and UTF-8 in the library, whatever it holds.
    private static void texts() {
        String[] cases = {"", "plain", "h\u00e9llo \u20ac", "\ud834\udd1e clef", "nul\u0000inside",
                          "\ud800", "\udc00a", "a\ud83d", "\ud83d\ude00\ud83d"};
        for (String text : cases) {
            checks.equal(text, script_values_probe.EchoText(text), "text " + escape(text));
            checks.equal(text, script_values_probe.Echo(text), "value " + escape(text));
        }
        Object[][] lengths = {{"\u00e9", 2L}, {"\ud834\udd1e", 4L}, {"\u0000", 1L}, {"\ud800", 3L}};
        for (Object[] c : lengths) {
            checks.equal(c[1], script_values_probe.TextLength((String) c[0]),
                         "UTF-8 length of " + escape((String) c[0]));
        }
        checks.equal(new byte[] {(byte) 0xf0, (byte) 0x9d, (byte) 0x84, (byte) 0x9e},
                     script_values_probe.BytesOfText("\ud834\udd1e"),
                     "a character beyond the BMP as four UTF-8 bytes");
        checks.equal(new byte[] {0}, script_values_probe.BytesOfText("\u0000"), "NUL as one byte");
        Object[][] bytes = {
            {new byte[] {(byte) 0xff, 'a'}, "\ufffda"},
            {new byte[] {(byte) 0xc0, (byte) 0x80}, "\ufffd\ufffd"},
            {new byte[] {(byte) 0xe2, (byte) 0x82}, "\ufffd\ufffd"},
            {new byte[] {(byte) 0xf4, (byte) 0x90, (byte) 0x80, (byte) 0x80}, "\ufffd\ufffd\ufffd\ufffd"},
            {new byte[] {(byte) 0xed, (byte) 0xa0, (byte) 0x80}, "\ud800"},
            {new byte[] {(byte) 0xf0, (byte) 0x9d, (byte) 0x84, (byte) 0x9e}, "\ud834\udd1e"},
            {new byte[] {(byte) 0xe2, (byte) 0x82, (byte) 0xac}, "\u20ac"},
        };
        for (Object[] c : bytes) {
            checks.equal(c[1], script_values_probe.TextOfBytes(c[0]),
                         "text of bytes " + JavaChecks.describe(c[0]));
        }
        checks.equal(Integer.valueOf('b'), script_values_probe.Element("abc", 1), "a character");
        checks.throwsExactly(NullPointerException.class, "null string",
                             () -> script_values_probe.EchoText(null), "a null string");
    }

    private static String escape(String text) {
        StringBuilder out = new StringBuilder();
        for (char c : text.toCharArray()) {
            out.append(c < 0x80 && c >= 0x20 ? String.valueOf(c) : String.format("\\u%04x", (int) c));
        }
        return out.toString();
    }

    // A packed list, as the library writes its long result lists, reaches Java as the list of
    // values it stands for: numbers as Integer, Long or BigInteger by size, texts (among them two
    // that differ only past their first eight characters), String arrays for lists of texts, byte
    // arrays, and Object arrays, empty or nested.
    private static void packedLists() {
        BigInteger top = new BigInteger("18446744073709551615");
        Object[] elements = {"", "abcdefgh1", "abcdefgh2", 0, 2147483647L, 2147483648L, top,
                             new Object[] {"sp", "", "-8"}, new byte[] {0, (byte) 0x80, (byte) 0xff},
                             new Object[] {}, new Object[] {new Object[] {}, 7}};
        Object[] expected = {"", "abcdefgh1", "abcdefgh2", 0, 2147483647, 2147483648L, top,
                             new String[] {"sp", "", "-8"}, new byte[] {0, (byte) 0x80, (byte) 0xff},
                             new Object[] {}, new Object[] {new Object[] {}, 7}};
        Object packed = script_values_probe.Packed(elements);
        checks.equal(expected, packed, "packed list");
        checks.equal(String[].class, ((Object[]) packed)[7].getClass(), "packed list of texts");

        // Made in parts on a thread of its own, as long listings are: the same list, whole and in
        // order, for parts of one element, of a few and of all; a part that cannot be made fails
        // the whole list.
        for (int size : new int[] {1, 3, elements.length}) {
            checks.equal(expected, script_values_probe.PackedInParts(elements, size, -1),
                         "packed list in parts of " + size);
        }
        checks.throwsExactly(XQscript.Error.class, "part 2 could not be made",
                             () -> script_values_probe.PackedInParts(elements, 3, 2),
                             "a list whose third part cannot be made");
    }

    public static void main(String[] args) throws Exception {
        typeWords();
        javaHeldReads();
        bigIntegers();
        nativeIntegers();
        typedLists();
        listsAndMappings();
        maps();
        texts();
        packedLists();
        checks.finish();
    }
}
