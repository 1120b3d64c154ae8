import com.marlstone.XQscript.XQtiny;

// Numbers that a Java program hands XQtiny as strings and as doubles, over XQ-sim serving the
// simulated MIPS board: a string is a number only as a whole (blanks around it, a sign and
// "0x" allowed), a string that merely starts with one is refused, and so is a double given for
// an integer that has no value of that integer's width. Every refusal leaves memory as it was,
// read back by number.
public class XQtinyNumberArgumentsTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final long[] IDCODES = {0x1A5C124FL};
    // Free words of the board's RAM, far above the demo program.
    private static final long SCRATCH = 0x80800000L;
    private static final long KEPT = 0xA5A5A5A5L;

    private static long word(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    private interface Call {
        void run();
    }

    // The call fails with the value layer's refusal, whichever class carries it to Java.
    private static void refused(String text, Call call, String what) {
        checks.refused(text, () -> {
            call.run();
            return null;
        }, what);
    }

    private static void addresses(XQtiny tiny) {
        tiny.WriteMemory(SCRATCH, 0x13579BDFL, 4);
        String hex = String.format("0x%x", SCRATCH);
        for (Object given : new Object[] {hex, " " + hex.toUpperCase() + "\t",
                                          Long.toString(SCRATCH), "+" + SCRATCH, SCRATCH + ".0",
                                          (double) SCRATCH}) {
            checks.equal(0x13579BDFL, word(tiny.ReadMemory(given, 4)), "address " + given);
        }
        for (String given : new String[] {hex + " +", hex + "z", SCRATCH + " 4", "0x", ""}) {
            refused("Conversion to unsigned integer : Failed to convert from '" + given + "'",
                    () -> tiny.ReadMemory(given, 4), "address '" + given + "'");
        }
        refused("Conversion to unsigned integer : 1.84467e+19 is outside the 64-bit range",
                () -> tiny.ReadMemory(Math.pow(2, 64), 4), "address beyond 64 bits");
        refused("Conversion to unsigned integer : nan is outside the 64-bit range",
                () -> tiny.ReadMemory(Double.NaN, 4), "address NaN");
    }

    private static void values(XQtiny tiny) {
        long address = SCRATCH + 0x40;
        Object[][] written = {{"0x12345678", 4, 0x12345678L}, {" 305419896 ", 4, 0x12345678L},
                              {"-1", 4, 0xFFFFFFFFL}, {-1.0, 4, 0xFFFFFFFFL},
                              {255.0, 1, 0xFFL}, {"65535", 2, 0xFFFFL}};
        for (Object[] c : written) {
            tiny.WriteMemory(address, c[0], (Integer) c[1]);
            checks.equal(c[2], word(tiny.ReadMemory(address, (Integer) c[1])),
                         "value " + c[0] + " in " + c[1] + " bytes");
        }
        Object[][] rejected = {
            {5e9, 4, "Conversion to unsigned integer : 5e+09 is outside the 32-bit range"},
            {"5e9", 4, "Conversion to unsigned integer : 5e+09 is outside the 32-bit range"},
            {300.0, 1, "Conversion to unsigned integer : 300 is outside the 8-bit range"},
            {"7 +", 4, "Conversion to unsigned integer : Failed to convert from '7 +'"}};
        for (Object[] c : rejected) {
            tiny.WriteMemory(address, KEPT, 4);
            refused((String) c[2], () -> tiny.WriteMemory(address, c[0], (Integer) c[1]),
                    "value " + c[0] + " in " + c[1] + " bytes");
            checks.equal(KEPT, word(tiny.ReadMemory(address, 4)), "memory after " + c[0]);
        }
    }

    public static void main(String[] args) throws Exception {
        String identifier = "XQ-ext numbers-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            XQtiny tiny = new XQtiny(identifier);
            try {
                tiny.Stop();
                addresses(tiny);
                values(tiny);
            } finally {
                tiny.delete();
            }
        });
        checks.finish();
    }
}
