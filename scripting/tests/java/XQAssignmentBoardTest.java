import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.List;

// Assignment through XQ.FrameAssignSymbol from Java over JNI, on XQ-sim serving the simulated
// board running the expression fixture (DWARF 4, -O0) in both byte orders, after its first stop
// and while its loop runs (frame 0 of a running core is no frame; the loop changes none of the
// globals): each answer is [last write, failure], the board's memory (XQ.ReadMemoryBlock) holds
// the value's bytes in the target's order (java.nio's), and a refused assignment answers its
// message and leaves memory as it was.
public class XQAssignmentBoardTest {
    private static final XQ xq = XQscript.CreateXQ();

    private static byte[] bytesOf(String order, int size, long value) {
        ByteBuffer buffer = ByteBuffer.allocate(8).order(order.equals("be")
                ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
        if (size == 1) {
            buffer.put((byte) value);
        } else if (size == 2) {
            buffer.putShort((short) value);
        } else if (size == 4) {
            buffer.putInt((int) value);
        } else {
            buffer.putLong(value);
        }
        byte[] out = new byte[size];
        System.arraycopy(buffer.array(), 0, out, 0, size);
        return out;
    }

    private static byte[] floatBytes(String order, double value, boolean single) {
        ByteBuffer buffer = ByteBuffer.allocate(8).order(order.equals("be")
                ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
        if (single) {
            buffer.putFloat((float) value);
        } else {
            buffer.putDouble(value);
        }
        byte[] out = new byte[single ? 4 : 8];
        System.arraycopy(buffer.array(), 0, out, 0, out.length);
        return out;
    }

    private static byte[] memory(String destination, int size) {
        Object address = xq.EvaluateSymbol("&(" + destination + ")");
        return (byte[]) xq.ReadMemoryBlock(address, size, 0);
    }

    private static void fixture(JavaChecks checks, String name, String order, String elf)
            throws Exception {
        String identifier = "XQ-ext assignment-java-" + ProcessHandle.current().pid() + "-" + name;
        String tap = "mips32,endian=" + (order.equals("be") ? "big" : "little")
                + ",idcode=0x3a5c124f,ram=65536,elf=" + elf;
        int stopLine = ExprFixtures.stopLine();
        final int line = stopLine;
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf,
                    "expr_fixture.c:" + line), name + ": run to the stop line");
            checks.check(xq.Run(), name + ": runs on");
            Object[][] rows = {
                {"g_schar", "0xff", bytesOf(order, 1, -1)},
                {"g_uchar", "-1", bytesOf(order, 1, 0xff)},
                {"g_ushort", "-2", bytesOf(order, 2, 0xfffe)},
                {"g_int", "-2147483648", bytesOf(order, 4, Integer.MIN_VALUE)},
                {"g_ullong", "-1", bytesOf(order, 8, -1L)},
                {"g_colour", "colour_green", bytesOf(order, 4, 5)},
                {"g_float", "1.5", floatBytes(order, 1.5, true)},
                {"g_double", "-0.1", floatBytes(order, -0.1, false)},
                {"g_segment.to.y", "-4000", bytesOf(order, 2, -4000)},
            };
            for (Object[] row : rows) {
                String destination = (String) row[0];
                byte[] wanted = (byte[]) row[2];
                Object[] answer = (Object[]) xq.FrameAssignSymbol(0, destination, (String) row[1]);
                String what = name + ": " + destination + " = " + row[1];
                checks.equal(2, answer.length, what + ": the answer's length");
                checks.equal("", answer[1], what + ": no failure");
                checks.check(((String) answer[0]).startsWith("Last write: '"),
                        what + ": " + answer[0]);
                checks.equal(wanted, memory(destination, wanted.length), what + ": the bytes");
            }
            byte[] before = memory("g_uchar", 1);
            Object[] refused = (Object[]) xq.FrameAssignSymbol(0, "g_uchar", "300");
            checks.equal("0x12C (300): Value out of range for an unsigned char", refused[1],
                    name + ": out of range");
            checks.equal("", refused[0], name + ": no last write");
            checks.equal(before, memory("g_uchar", 1), name + ": nothing written");
            checks.equal("Invalid destination for assignment",
                    ((Object[]) xq.FrameAssignSymbol(0, "g_pair", "1"))[1],
                    name + ": a structure");
            xq.Stop();
        });
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        checks.equal(2, ExprFixtures.eachDwarf4O0((name, order, elf) ->
                fixture(checks, name, order, elf)), "both byte orders");
        checks.finish();
    }
}
