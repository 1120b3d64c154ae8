import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

// A structure whose pieces lie in a static's memory, a register, nowhere and a computed value,
// read from Java over JNI on XQ-sim serving the simulated board running the big-endian
// memory-piece fixture (testing/expr_fixtures/memory_piece_fixture.c, -O2, DWARF 4; the system
// property xq.memory.piece.elf names its board ELF): stopped at the start of the range where
// llvm-dwarfdump-14 shows the first member as DW_OP_addr of the static s_kept, the member reads
// as gdb-multiarch prints s_kept from the program file (the program has not changed it yet), not
// as the static's address; the member in a register reads as gdb prints g_inputs[0], the member
// kept nowhere is refused as a variable without a location is, and the computed member is three
// times the register's.
public class XQBoardMemoryPieceTest {
    private static final String NO_LOCATION = "Unable to evaluate expression 'q.lost' : Variable "
            + "has no usable location information in parameter 'expression'";

    // The start of q's range whose first piece is the static's memory and which has a register
    // piece, a piece of nothing and a computed piece after it; -1 if none.
    private static long memoryPieceRange(String elf, long kept) throws Exception {
        String first = String.format("DW_OP_addr 0x%x, DW_OP_piece 0x4, DW_OP_reg", kept);
        for (Map.Entry<Long, String> range : XQBoardBitPieceTest.locationRanges(elf, "q")) {
            String expression = range.getValue();
            if (expression.startsWith(first)
                    && expression.contains("DW_OP_piece 0x4, DW_OP_piece 0x4, DW_OP_breg")
                    && expression.contains("DW_OP_stack_value, DW_OP_piece 0x4")) {
                return range.getKey();
            }
        }
        return -1;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = System.getProperty("xq.memory.piece.elf");
        long kept = BoardProcesses.symbol(elf, "s_kept");
        long start = memoryPieceRange(elf, kept);
        checks.check(start > 0, "a range with the static's memory as the first piece");
        List<String> printed = XQDisplayTextBoardTest.gdb(elf,
                List.of("print s_kept", "print g_inputs[0]"));
        checks.equal(new ArrayList<>(List.of("-9", "123")), printed,
                "gdb's s_kept and g_inputs[0]");
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext memory-piece-java-" + ProcessHandle.current().pid();
        String tap = "mips32,endian=big,idcode=0x8a5c124f,elf=" + elf;
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            xq.Stop();
            // The core ran the program before it stopped: the download writes the static's
            // first value back.
            xq.LoadProgramFileEx(elf, true, 0x3);
            long entry = BoardProcesses.symbol(elf, "_start");
            xq.WriteRegister("pc", BoardProcesses.coreAddress(entry));
            String made = xq.CreateBreakpoint(0, String.format("0x%x", start));
            checks.equal("", xq.GetLastBreakpointError(made), "the breakpoint");
            checks.check(xq.Run() && BoardProcesses.halts(xq), "a halt at the range");
            checks.equal(start, XQBoardBitPieceTest.number(xq.ReadRegister("pc")),
                    "stopped at the range");
            long held = Long.parseLong(printed.get(1));
            checks.equal(Long.parseLong(printed.get(0)),
                    XQBoardBitPieceTest.number(xq.EvaluateSymbol("q.kept")),
                    "q.kept, the static's value");
            checks.equal(held, XQBoardBitPieceTest.number(xq.EvaluateSymbol("q.held")), "q.held");
            checks.throwsExactly(XQscript.ExpressionEvaluationError.class, NO_LOCATION,
                    () -> xq.EvaluateSymbol("q.lost"), "q.lost, kept nowhere");
            checks.equal(3 * held, XQBoardBitPieceTest.number(xq.EvaluateSymbol("q.more")),
                    "q.more");
            xq.ClearAllBreakpoints();
            xq.Disconnect();
        });
        checks.finish();
    }
}
