import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Path;

// Call stacks through exception handlers from Java, on XQ-sim serving the simulated board's
// MIPS32 core running the exception-frame fixture (testing/exception_fixtures, the big-endian
// build with a chain of saved contexts): stopped in the callee of each handler, the frame after
// the handler is the interrupted function at the pc the program recorded in its memory (its
// call-site address, sign-extended as the core's pc is, and the pc read with it selected): the
// pc of an exception record handed to "_xcpt_deliver", and the two pcs of the kernel's chain of
// saved contexts that two "_chain_exception" frames take in turn, each with its context's stack
// pointer, and the pc that "epc_saving_handler" copied from EPC into its frame before it moved
// EPC elsewhere.
public class XQBoardExceptionFramesTest {
    private static final int CONTEXT_WORDS = 33;

    private final JavaChecks checks = new JavaChecks();

    // A register as the core's 32-bit registers read, whole.
    private static long word(Object value) {
        return ((Number) value).longValue();
    }

    private static long[] words(XQ xq, String elf, String name, int count) throws Exception {
        int[] read = (int[]) xq.ReadMemoryBlock(
                BoardProcesses.coreAddress(BoardProcesses.symbol(elf, name)), count);
        long[] values = new long[read.length];
        for (int i = 0; i < read.length; ++i) {
            // Java's int is signed: the word's 32 bits as the unsigned number the program stored.
            values[i] = Integer.toUnsignedLong(read[i]);
        }
        return values;
    }

    private String runTo(XQ xq, String location) {
        String made = xq.CreateBreakpoint(0, location);
        String error = xq.GetLastBreakpointError(made);
        if (!error.isEmpty()) {
            return "the breakpoint: " + error;
        }
        if (!xq.Run() || !BoardProcesses.halts(xq)) {
            return "no halt at " + location;
        }
        xq.ClearAllBreakpoints();
        return "";
    }

    // The frame at the level is the function at the pc, with the stack pointer.
    private void interruptedAt(XQ xq, int level, String function, long pc, long sp, String what) {
        Object[] details = (Object[]) ((Object[]) xq.FrameAllDetails())[level];
        checks.equal(function, details[1], what + ": function");
        checks.equal(BoardProcesses.coreAddress(pc), ((Number) details[0]).longValue(),
                     what + ": address");
        xq.FrameSetCurrent(level);
        try {
            checks.equal(pc, word(xq.ReadRegister("pc")), what + ": pc");
            checks.equal(sp, word(xq.ReadRegister("sp")), what + ": sp");
        } finally {
            xq.FrameSetCurrent(0);
        }
    }

    private void walk(XQ xq, String elf) throws Exception {
        Object[] inner = (Object[]) ((Object[]) xq.FrameAllDetails())[1];
        checks.equal("_xcpt_deliver", inner[1], "the handler of the record");
        interruptedAt(xq, 2, "interrupted_by_record", words(xq, elf, "xcpt_pc", 1)[0],
                      words(xq, elf, "xcpt_sp", 1)[0], "after the record's handler");

        checks.equal("", runTo(xq, "reached"), "run to the sleeping core's handler");
        checks.equal("", runTo(xq, "reached"), "run to the chain's handler");
        long[] pcs = words(xq, elf, "chain_pcs", 2);
        long[] contexts = words(xq, elf, "contexts", 2 * CONTEXT_WORDS);
        interruptedAt(xq, 2, "_chain_exception", pcs[0], contexts[29], "the chain's first link");
        interruptedAt(xq, 3, "run_chain", pcs[1], contexts[CONTEXT_WORDS + 29],
                      "the chain's second link");
        checks.equal("main", ((Object[]) ((Object[]) xq.FrameAllDetails())[4])[1],
                     "the chain's caller");

        checks.equal("", runTo(xq, "reached"), "run to the quiet handler");
        checks.equal("", runTo(xq, "reached"), "run to the handler at EBase");
        checks.equal("", runTo(xq, "reached"), "run to the handler that copies EPC");
        Object[] handler = (Object[]) ((Object[]) xq.FrameAllDetails())[1];
        checks.equal("epc_saving_handler", handler[1], "the handler that copies EPC");
        long pc = words(xq, elf, "epc_saved_pc", 1)[0];
        checks.equal(words(xq, elf, "epc_nested", 1)[0], word(xq.ReadRegister("EPC")),
                     "EPC moved by the handler");
        checks.check(word(xq.ReadRegister("EPC")) != pc, "EPC no longer the interrupted pc");
        interruptedAt(xq, 2, "interrupted_with_saved_epc", pc,
                      words(xq, elf, "epc_saved_sp", 1)[0], "after the handler that copies EPC");
    }

    public static void main(String[] args) throws Exception {
        XQBoardExceptionFramesTest test = new XQBoardExceptionFramesTest();
        String elf = Path.of(System.getProperty("xq.exception.fixtures"))
                .resolve("exception_frames_be_chain.elf").toString();
        String identifier = "XQ-ext exception-frames-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(new long[] {0x1A5C124FL}, elf, identifier, served -> {
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            try {
                String stopped = BoardProcesses.runToLocation(xq, identifier, elf, "reached");
                test.checks.equal("", stopped, "run to the record's handler");
                if (stopped.isEmpty()) {
                    test.walk(xq, elf);
                }
            } finally {
                xq.Disconnect();
            }
        });
        test.checks.finish();
    }
}
