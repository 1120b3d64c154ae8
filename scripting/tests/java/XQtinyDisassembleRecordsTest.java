import com.marlstone.XQscript.XQtiny;

import java.math.BigInteger;
import java.util.List;

// XQtiny.Disassemble's records as Java objects, against XQ-sim serving the simulated MIPS board:
// each element's class and value where they are unusual (an address and a target past Long's
// range, numbers past Integer's, a line with no operands, the partial-instruction line without
// all its bytes), as the records of the library's result lists have always reached Java: Object
// arrays, String arrays of operands, byte arrays, and Integer, Long or BigInteger by size.
public class XQtinyDisassembleRecordsTest {
    private static final JavaChecks checks = new JavaChecks();

    // The value with the class of each element: "Integer 4", "String[] (String sp)", ...
    private static String typed(Object value) {
        if (value instanceof Object[]) {
            StringBuilder b = new StringBuilder(value.getClass().getSimpleName()).append(" (");
            Object[] elements = (Object[]) value;
            for (int i = 0; i < elements.length; ++i) {
                b.append(i == 0 ? "" : ", ").append(typed(elements[i]));
            }
            return b.append(")").toString();
        }
        if (value instanceof byte[]) {
            StringBuilder b = new StringBuilder("byte[] (");
            for (byte x : (byte[]) value) {
                b.append(String.format("%02x", x & 0xFF));
            }
            return b.append(")").toString();
        }
        return value.getClass().getSimpleName() + " " + value;
    }

    private static Object[] bytes(int... values) {
        Object[] out = new Object[values.length];
        for (int i = 0; i < values.length; ++i) {
            out[i] = values[i];
        }
        return out;
    }

    public static void main(String[] args) throws Exception {
        String identifier = "XQ-ext disassemble-records-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(List.of("mips32,idcode=0x1a5c124f"), identifier, served -> {
            XQtiny tiny = new XQtiny(identifier);
            try {
                checks.equal("Object[] (Object[] (BigInteger 18446744073709551608, Integer 4, "
                                 + "Object[] (Object[] (String j, String[] "
                                 + "(String 0xfffffffffffffffc))), byte[] (0bffffff), "
                                 + "BigInteger 18446744073709551612, Integer 0, Integer 131073, "
                                 + "Integer 33554432))",
                             typed(tiny.Disassemble(new BigInteger("fffffffffffffff8", 16), 1,
                                                    "mips64", "n64", bytes(0x0b, 0xff, 0xff, 0xff),
                                                    "tracing")),
                             "a jump at the top of the 64-bit space");
                checks.equal("Object[] (Object[] (Long 2147487744, Integer 4, Object[] (Object[] "
                                 + "(String jal, String[] (String 0x8ffffffc))), byte[] (0fffffff), "
                                 + "Long 2415919100, Integer 4, Integer 131074, Integer 16777216), "
                                 + "Object[] (Long 2147487748, Integer 4, Object[] (Object[] "
                                 + "(String nop, String[] ())), byte[] (00000000), Integer 0, "
                                 + "Integer 0, Integer 0, Integer 16777216))",
                             typed(tiny.Disassemble(0x80001000L, -1, "mips32", "o32",
                                                    bytes(0x0f, 0xff, 0xff, 0xff, 0, 0, 0, 0),
                                                    "tracing")),
                             "a call in kseg0 and its delay slot");
                checks.equal("Object[] (Object[] (Integer 4096, Integer 4, Object[] (Object[] "
                                 + "(String Partial instruction found, String[] ())), byte[] "
                                 + "(279c), Integer 0, Integer 0, Long 2147483648, "
                                 + "Integer 16777216))",
                             typed(tiny.Disassemble(0x1000, -1, "mips32", "o32",
                                                    bytes(0x27, 0x9c), "opstrings")),
                             "a block that ends inside its instruction");
                checks.equal("Object[] (Integer 4096, Integer 4, Object[] (Object[] (String nop, "
                                 + "String[] ())), byte[] (00000000), Integer 0, Integer 0, "
                                 + "Integer 0, Integer 16777216)",
                             typed(tiny.Disassemble(0x1000, null, "mips32", "o32",
                                                    bytes(0, 0, 0, 0), "opstrings")),
                             "a bare record");
            } finally {
                tiny.delete();
            }
        });
        checks.finish();
    }
}
