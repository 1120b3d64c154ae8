import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;

// XQ's symbolic addresses from Java over XQ-sim serving the simulated board, after
// LoadProgramFile of the demo program under a board description of the board's RAM: LookUpSymbol
// at every address the MIPS nm gives the demo is one of nm's names there, in the core's
// (sign-extended) form too; an address inside a function raises "No symbol at address"; the PC
// of the core halted at a breakpoint on demo_tick reads "demo_tick"; the uncached kseg1 view of
// a kseg0 function reads as its name in backquotes. The demo has no line table, so no source file
// is listed, and the tables name no file or type by any handle text: a text of a form handles
// read (8, 16 or 24 digits, with or without the prefix, in either case) reaches them and is
// answered "not a valid" file or type handle; any other text is refused as badly formatted.
public class XQBoardAddressSymbolsTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final long KSEG1_OFFSET = 0x20000000L;
    private static final String NO_SYMBOL = "No symbol at address ";
    // The board's RAM through kseg0 as the 64-bit thread addresses it, and its boot page.
    private static final String BOARD_DESCRIPTION = "<?xml version=\"1.0\"?>\n<ioconfig>\n"
            + "<Processor N=\"board core\">\n  <mt N=\"Ram\"><mtv>0</mtv>\n"
            + "    <mb N=\"ram\"><s>0xffffffff80000000</s><en>0xffffffff80ffffff</en><rw/><sw/>"
            + "</mb>\n"
            + "    <mb N=\"boot\"><s>0xffffffffbfc00000</s><en>0xffffffffbfc00fff</en><ro/><sw/>"
            + "</mb>\n  </mt>\n</Processor>\n</ioconfig>\n";

    private static final String[] HANDLE_TEXTS = {
        "0000002a", "##0x0000002A", "000000030000002a", "##0xFFFFFFFE00000007",
        "##0x000000010000000000000007", "000000010000000000000007",
        "##0x0000000A00000000000000Ff", "##0xfffffffffffffffffffffffc",
    };
    private static final String[] BAD_HANDLE_TEXTS = {
        "", "##0x", "0x0000002a", "000000002a", "0000002", "##0x000000010000000000000007 ",
        "00000001000000000000000g", "##0x##0x000000010000000000000007",
        "00000000ffffffffffffffff", "000000000000002a",
    };

    private static void checkHandleTexts(JavaChecks checks, XQ xq) {
        for (String text : HANDLE_TEXTS) {
            checks.throwsStarting(XQscript.InvalidArgError.class,
                    "'" + text + "' is not a valid file handle.",
                    () -> xq.GetSourceLineInformation(text, 1, 0), "the file handle " + text);
            checks.throwsStarting(XQscript.InvalidArgError.class,
                    "'" + text + "' is not a valid type handle.", () -> xq.TypeMembers(text),
                    "the type handle " + text);
        }
        for (String text : BAD_HANDLE_TEXTS) {
            String refused = "'" + text + "' is a badly formatted handle.";
            checks.throwsStarting(XQscript.InvalidArgError.class, refused,
                    () -> xq.GetSourceLineInformation(text), "the file handle text " + text);
            checks.throwsStarting(XQscript.InvalidArgError.class, refused,
                    () -> xq.TypeBases(text), "the type handle text " + text);
        }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = BoardProcesses.programElf("demo");
        Map<Long, Map<String, Character>> symbols = BoardProcesses.symbols(elf);
        long tick = BoardProcesses.symbol(elf, "demo_tick");
        String identifier = "XQ-ext address-symbols-java-" + ProcessHandle.current().pid();
        Path folder = Files.createTempDirectory("xq_address_symbols");
        Path description = folder.resolve("board_core.xml");
        Files.writeString(description, BOARD_DESCRIPTION);
        XQ xq = XQscript.CreateXQ();
        try {
            BoardProcesses.whileServed(IDCODES, elf, identifier, served -> {
                xq.Disconnect();
                xq.SetZIZSettings(identifier, true, new String[] {description.toString()});
                xq.AddTarget(identifier);
                xq.WriteXQSetting("reset duration", 0);
                try {
                    xq.Stop();
                    // The load's reset rebuilds the memory map while the core runs; the views of
                    // the core's segments come with the next look at the map once it is stopped.
                    xq.LoadProgramFile(elf);

                    for (Map.Entry<Long, Map<String, Character>> at : symbols.entrySet()) {
                        long address = at.getKey();
                        String name = xq.LookUpSymbol(address);
                        checks.check(at.getValue().containsKey(name),
                                     Long.toHexString(address) + " named " + name);
                        checks.equal(name, xq.LookUpSymbol(BoardProcesses.coreAddress(address)),
                                     "the core's form of " + Long.toHexString(address));
                    }
                    long inside = tick + 4;
                    checks.throwsStarting(XQscript.InvalidArgError.class,
                            NO_SYMBOL + BoardProcesses.addressText(inside),
                            () -> xq.LookUpSymbol(inside), "inside demo_tick");

                    for (String name : new String[] {"demo_tick", "main", "_start"}) {
                        long kseg0 = BoardProcesses.symbol(elf, name);
                        checks.equal("`" + name + "`",
                                     xq.LookUpSymbol(BoardProcesses.coreAddress(kseg0
                                                                                + KSEG1_OFFSET)),
                                     "the kseg1 view of " + name);
                    }
                    checks.equal(0, ((Object[]) xq.GetAllSourceFiles()).length,
                                 "no source files without a line table");
                    checkHandleTexts(checks, xq);

                    xq.CreateBreakpoint(0, tick);
                    checks.check(xq.Run(), "run to demo_tick");
                    checks.check(BoardProcesses.halts(xq), "halted at demo_tick");
                    long pc = ((Number) xq.ReadRegister("pc")).longValue();
                    checks.equal(tick, pc & 0xFFFFFFFFL, "the pc");
                    checks.equal("demo_tick", xq.LookUpSymbol(pc), "the symbol at the pc");
                    xq.ClearAllBreakpoints();
                } finally {
                    xq.SetZIZSettings(identifier, false, new String[0]);
                    xq.Disconnect();
                }
            });
        } finally {
            Files.deleteIfExists(description);
            Files.deleteIfExists(folder);
        }
        checks.finish();
    }
}
