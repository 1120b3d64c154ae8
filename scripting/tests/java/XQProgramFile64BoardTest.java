import com.marlstone.XQscript.ProgramFile;
import com.marlstone.XQscript.Section;
import com.marlstone.XQscript.SectionList;
import com.marlstone.XQscript.Source;
import com.marlstone.XQscript.Symbol;
import com.marlstone.XQscript.SymbolList;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.math.BigInteger;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// A 64-bit program from Java: the board's MIPS64 release 6 core with its C program (DWARF 4
// big-endian, DWARF 5 little-endian) loaded by XQ.LoadProgramFile. The target's program file
// answers every ELF symbol at nm -S's value with nm's size, the sections readelf -SW lists with
// their addresses and sizes, and at every row of the line table llvm-dwarfdump-14 lists the file
// and line addr2line reads, in the 64-bit values the tools print; the core runs the loaded program
// to a breakpoint by name at nm's address.
public class XQProgramFile64BoardTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final long IDCODE = 0x1A5C124FL;
    private static final int SOFTWARE = 0;
    private static final Pattern SECTION = Pattern.compile(
            "^\\s*\\[\\s*(\\d+)\\]\\s+(\\S+)\\s+\\S+\\s+([0-9a-f]+)\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s.*$");
    private static final Pattern ROW = Pattern.compile(
            "^0x([0-9a-f]{16})\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+\\s+(.*)$");

    private static BigInteger hex(String digits) {
        return new BigInteger(digits, 16);
    }

    // The symbols there that have no type: the ELF symbols, not the debug information's.
    private static List<Symbol> linkage(SymbolList there, String name) {
        List<Symbol> found = new ArrayList<>();
        for (int i = 0; i < there.length(); ++i) {
            Symbol symbol = there.item(i);
            if (!symbol.name().equals(name)) {
                continue;
            }
            try {
                symbol.type();
            } catch (XQscript.ProgramFileError e) {
                found.add(symbol);
            }
        }
        return found;
    }

    private static void symbols(ProgramFile program, String elf, String what) throws Exception {
        List<String> listed = ProgramEnvironment.outputLines("mips-linux-gnu-nm", "-S", elf);
        checks.check(listed.size() > 8, what + ": nm lists the program's symbols");
        for (String line : listed) {
            String[] fields = line.trim().split("\\s+");
            String name = fields[fields.length - 1];
            BigInteger value = hex(fields[0]);
            List<Symbol> found = linkage(program.symbols_at_address(value), name);
            checks.equal(1, found.size(), what + ": the ELF symbol " + name);
            if (found.size() != 1) {
                continue;
            }
            checks.equal(value, found.get(0).value(), what + ": the value of " + name);
            if (fields.length == 4) {
                checks.equal(hex(fields[1]).longValue(), found.get(0).size(),
                             what + ": the size of " + name);
            }
        }
    }

    private static void sections(ProgramFile program, String elf, String what) throws Exception {
        List<String> expected = new ArrayList<>();
        for (String line : ProgramEnvironment.outputLines("readelf", "-SW", elf)) {
            Matcher m = SECTION.matcher(line);
            if (m.matches() && !m.group(1).equals("0")) {
                expected.add(m.group(2) + " " + hex(m.group(3)) + " " + hex(m.group(4)));
            }
        }
        List<String> got = new ArrayList<>();
        SectionList list = program.sections();
        for (int i = 0; i < list.length(); ++i) {
            Section section = list.item(i);
            got.add(section.name() + " " + section.virtual_address() + " "
                    + BigInteger.valueOf(section.size()));
        }
        checks.check(expected.size() > 5, what + ": readelf lists the sections");
        checks.equal(expected, got, what + ": the sections");
    }

    private static void lines(XQ xq, ProgramFile program, String elf, String what)
            throws Exception {
        TreeSet<BigInteger> starts = new TreeSet<>();
        for (String line : ProgramEnvironment.outputLines("llvm-dwarfdump-14", "--debug-line", elf)) {
            Matcher m = ROW.matcher(line);
            if (m.matches() && !m.group(2).contains("end_sequence")) {
                starts.add(hex(m.group(1)));
            }
        }
        checks.check(starts.size() > 20, what + ": the line table's rows");
        List<String> command = new ArrayList<>(List.of("mips-linux-gnu-addr2line", "-e", elf));
        for (BigInteger start : starts) {
            command.add("0x" + start.toString(16));
        }
        List<String> answers = ProgramEnvironment.outputLines(command.toArray(new String[0]));
        int i = 0;
        for (BigInteger start : starts) {
            // The views name no discriminator; addr2line adds its own after the line.
            String answer = answers.get(i++).split(" \\(discriminator")[0];
            Source source = program.source_at_address(start);
            checks.equal(answer, source.filename() + ":" + source.line(),
                         what + ": the source at 0x" + start.toString(16));
            Object[] info = (Object[]) xq.SourceFileInfoAt(start);
            checks.equal(answer, info[1] + ":" + info[3],
                         what + ": SourceFileInfoAt 0x" + start.toString(16));
        }
    }

    private static void onBoard(String order) throws Exception {
        String elf = Path.of(System.getProperty("xq.board.programs"), "..", "board_programs64",
                             "mips64_lines_" + order + ".elf").normalize().toString();
        String what = "mips64_lines_" + order;
        String identifier = "XQ-ext program-file-64-java-" + order + "-"
                + ProcessHandle.current().pid();
        String tap = String.format("mips64,endian=%s,idcode=0x%08x",
                                   order.equals("be") ? "big" : "little", IDCODE);
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            try {
                xq.Stop();
                xq.LoadProgramFile(elf);
                checks.equal(elf, xq.GetProgramFileName(), what + ": the target's program");
                ProgramFile program = xq.GetProgramFile();
                checks.equal("64bit", program.program_info().getAddress(), what + ": its width");
                sections(program, elf, what);
                symbols(program, elf, what);
                lines(xq, program, elf, what);
                BigInteger stop = BigInteger.ZERO;
                for (String line : ProgramEnvironment.outputLines("mips-linux-gnu-nm", elf)) {
                    if (line.endsWith(" T lines_accumulate")) {
                        stop = hex(line.split(" ")[0]);
                    }
                }
                xq.WriteRegister("pc", program.entry_point());
                String made = xq.CreateBreakpoint(SOFTWARE, "lines_accumulate");
                checks.equal("", xq.GetLastBreakpointError(made), what + ": the breakpoint");
                checks.check(xq.Run(), what + ": runs");
                checks.check(BoardProcesses.halts(xq), what + ": halts at the breakpoint");
                checks.equal(stop.longValue(), ((Number) xq.ReadRegister("pc")).longValue(),
                             what + ": the pc at lines_accumulate");
                program.delete();
            } finally {
                xq.Disconnect();
            }
        });
    }

    public static void main(String[] arguments) throws Exception {
        onBoard("be");
        onBoard("le");
        checks.finish();
    }
}
