import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's memory operations from Java over XQ-sim serving the simulated board (big-endian), on
// the deliverable's MIPS threads: values, blocks of several
// element types, raw bytes in the target's order, a C string, a fill and its check, the probe's
// read-modify-write, and the failure an unmapped address gives.
public class XQBoardMemoryTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final long SCRATCH = 0x80800000L;

    private static void memory(JavaChecks checks, XQ xq) {
        xq.WriteLong(SCRATCH, 0x11223344);
        checks.equal(0x11223344, xq.ReadLong(SCRATCH), "long");
        checks.equal(new byte[] {0x11, 0x22, 0x33, 0x44}, xq.ReadMemoryBlock(SCRATCH, 4, 0),
                "big-endian bytes");
        checks.equal(0x3344, xq.ReadWord(SCRATCH + 2), "word");
        xq.WriteQuad(SCRATCH + 8, -2L);
        checks.equal(new java.math.BigInteger("18446744073709551614"), xq.ReadQuad(SCRATCH + 8),
                "quad above the signed range");
        xq.WriteDouble(SCRATCH + 16, 0.5);
        checks.equal(0.5, xq.ReadDouble(SCRATCH + 16), "double");

        checks.equal(3, xq.WriteMemory(SCRATCH, 3, -2, new short[] {-1, 2, -3}), "count");
        checks.equal(new short[] {-1, 2, -3}, xq.ReadMemoryBlock(SCRATCH, 3, -2), "shorts");
        xq.WriteMemory(SCRATCH, 4, 0, new byte[] {9, 8, 7, 6});
        checks.equal(new byte[] {9, 8, 7, 6}, xq.ReadMemoryBlock(SCRATCH, 4, 0), "bytes");
        checks.equal(new int[] {0x09080706}, xq.ReadMemoryBlock(SCRATCH, 1), "words by default");

        checks.equal(true, xq.WriteString(SCRATCH, "from java"), "string written");
        checks.equal("from java", xq.ReadString(SCRATCH, 32), "string read");

        checks.equal(true, xq.InitMemory(SCRATCH, 2, 0x4100, 0xFFF0, 3), "fill");
        checks.equal(true, xq.CheckMemory(SCRATCH, 0x4100, 2, 0xFFF0, 3), "check");
        checks.equal(false, xq.CheckMemory(SCRATCH, 0x4100, 2, 0xFFF0, 4), "check differs");

        xq.WriteLong(SCRATCH, 0x0000FFFF);
        xq.ReadModWrite(SCRATCH, 0x12340000, 0xFFFF0000L, "=");
        checks.equal(0x1234FFFF, xq.ReadLong(SCRATCH), "read-modify-write");

        checks.throwsExactly(XQscript.Error.class,
                "Unable to read from address 0x0000000081000000[MemoryType:0] :\n"
                        + "Failed - comms returned failure",
                () -> xq.ReadLong(0x81000000L), "unmapped");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Buffer of 1 elements < element count of 2 in parameter 'Data'",
                () -> xq.WriteMemory(SCRATCH, 2, 4, new int[] {1}), "short data");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext memory-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            checks.equal(1, ((Object[]) xq.AddTarget(identifier)).length, "scanned");
            memory(checks, xq);
            xq.Disconnect();
        });
        checks.finish();
    }
}
