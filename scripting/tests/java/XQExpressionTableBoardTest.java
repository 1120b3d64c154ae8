import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// The expression table (testing/expr_fixtures/expression_table.txt) through XQ from Java over
// JNI, on XQ-sim serving the simulated board running the expression fixture in each byte order,
// DWARF version and optimisation: stopped by a breakpoint at the fixture's stop line (where gdb's
// break of the same text puts it), the board's RAM and registers read through XQ are written as
// an ELF core (expr_core_writer), and each row's number through XQ.EvaluateSymbol is gdb's print/x
// on that core, cut to gdb's sizeof of the text; the Parts' own rows their table value, malformed
// texts their messages through XQ.EvaluateExpression. Rows still open in a fixture, file:line
// rows and rows gdb has no value for are the python3 test's.
public class XQExpressionTableBoardTest {
    private static final long RAM_BASE = 0x80000000L;
    private static final int RAM_SIZE = 64 * 1024;
    private static final Pattern BREAK =
            Pattern.compile("Breakpoint \\d+ at (0x[0-9a-f]+): file .*, line (\\d+)\\.");
    private static final Pattern VALUE =
            Pattern.compile("\\$\\d+ = (?:\\{.*\\} |\\(.*\\) )?(-?0x[0-9a-f]+|-?\\d+)$");

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    private static String[] column(String line) {
        return line.split("\t", -1);
    }

    private static int markerLine(String source, String marker) throws IOException {
        List<String> lines = Files.readAllLines(Path.of(source), StandardCharsets.UTF_8);
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.get(i).contains("line:" + marker + " ")) {
                return i + 1;
            }
        }
        throw new IOException("no line of " + source + " is marked " + marker);
    }

    private static boolean openIn(String where, String fixture) {
        List<String> parts = List.of(fixture.split("_"));
        for (String alternative : where.trim().split(" +")) {
            boolean all = !alternative.isEmpty();
            for (String tag : alternative.split("\\+")) {
                all = all && parts.contains(tag);
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    // gdb's answers to the commands on the ELF (and the core): the lines after each marker.
    private static List<String> gdb(String elf, String core, List<String> commands)
            throws IOException, InterruptedException {
        // gdb goes on after an internal error of its own (it has one at -O1 for a 64-bit
        // parameter in a register pair), and its status is that of the last command, an echo.
        List<String> command = new ArrayList<>(List.of("gdb-multiarch", "-nx", "-batch", "-ex",
                "set width 0", "-ex", "maint set internal-error quit no", "-ex",
                "maint set internal-error corefile no", "-ex", "file " + elf));
        if (core != null) {
            command.addAll(List.of("-ex", "core-file " + core));
        }
        for (String text : commands) {
            command.addAll(List.of("-ex", "echo @@\\n", "-ex", text));
        }
        command.addAll(List.of("-ex", "echo @@\\n"));
        List<String> answers = new ArrayList<>();
        for (String line : ProgramEnvironment.outputLines(command.toArray(new String[0]))) {
            if (line.equals("@@")) {
                answers.add("");
            } else if (!answers.isEmpty()) {
                answers.set(answers.size() - 1, answers.get(answers.size() - 1) + line);
            }
        }
        while (answers.size() < commands.size()) {
            answers.add("");
        }
        return answers.subList(0, commands.size());
    }

    // The number of a gdb answer; null when it shows none.
    private static Long gdbNumber(String answer) {
        Matcher found = VALUE.matcher(answer.trim());
        if (!found.find()) {
            return null;
        }
        String text = found.group(1);
        boolean negative = text.startsWith("-");
        String digits = negative ? text.substring(1) : text;
        long value = digits.startsWith("0x") ? Long.parseUnsignedLong(digits.substring(2), 16)
                                             : Long.parseUnsignedLong(digits);
        return negative ? -value : value;
    }

    // One script object for every fixture: the handler is the process's one, and a dropped script
    // object disconnects every target when the collector deletes it, at a time of its choosing.
    private static final XQ xq = XQscript.CreateXQ();

    private static void fixture(JavaChecks checks, String name, String order, String elf,
            String source, List<String> rows) throws Exception {
        Path scratch = Files.createTempDirectory("xq_expression_table_");
        String identifier = "XQ-ext expression-table-java-" + ProcessHandle.current().pid()
                + "-" + name;
        String tap = "mips32,endian=" + (order.equals("be") ? "big" : "little")
                + ",idcode=0x3a5c124f,ram=" + RAM_SIZE + ",elf=" + elf;
        int stopLine = markerLine(source, "stop");
        Matcher broken = BREAK.matcher(
                gdb(elf, null, List.of("break expr_fixture.c:" + stopLine)).get(0));
        checks.check(broken.find(), name + ": gdb breaks at the stop line");
        long stop = Long.parseLong(broken.group(1).substring(2), 16);
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf,
                    "expr_fixture.c:" + stopLine), name + ": run to the stop line");
            checks.equal(stop, number(xq.ReadRegister("pc")) & 0xFFFFFFFFL, name + ": the pc");

            StringBuilder registers = new StringBuilder();
            for (int n = 1; n < 32; ++n) {
                registers.append(String.format("r%d 0x%x%n", n,
                        number(xq.ReadRegister("r" + n)) & 0xFFFFFFFFL));
            }
            for (String register : List.of("hi", "lo", "pc")) {
                registers.append(String.format("%s 0x%x%n", register,
                        number(xq.ReadRegister(register)) & 0xFFFFFFFFL));
            }
            Path registerFile = scratch.resolve("registers.txt");
            Files.writeString(registerFile, registers.toString());
            Path ramFile = scratch.resolve("ram.bin");
            Files.write(ramFile, (byte[]) xq.ReadMemoryBlock(RAM_BASE, RAM_SIZE, 0));
            Path core = scratch.resolve("board.core");
            ProgramEnvironment.outputLines(System.getProperty("xq.expr.core.writer"), elf,
                    core.toString(), registerFile.toString(), "0x80000000", ramFile.toString());

            List<String> commands = new ArrayList<>();
            for (String row : rows) {
                String[] c = column(row);
                String shown = c[0].equals("as") ? c[2] : c[1];
                commands.add("print/x " + shown);
                commands.add("print sizeof(" + shown + ")");
            }
            List<String> answers = gdb(elf, core.toString(), commands);
            int compared = 0;
            for (int i = 0; i < rows.size(); ++i) {
                String[] c = column(rows.get(i));
                String what = name + ": " + c[0] + " row '" + c[1] + "'";
                if (c[0].equals("error")) {
                    checks.equal("Unable to evaluate expression '" + c[1] + "' : " + c[2],
                            xq.EvaluateExpression(c[1]), what);
                    ++compared;
                    continue;
                }
                boolean skipped = c[0].equals("line")
                        || (c[0].equals("open") && !c[2].equals("type") && openIn(c[2], name));
                Long hex = gdbNumber(answers.get(2 * i));
                Long size = gdbNumber(answers.get(2 * i + 1));
                if (skipped || size == null || (hex == null && !c[0].equals("part"))) {
                    continue;
                }
                long mask = size >= 8 ? -1L : (1L << (8 * size)) - 1;
                Object value = xq.EvaluateSymbol(c[1]);
                // gdb's print/x of a floating value is its bit pattern.
                long ours = value instanceof Double || value instanceof Float
                        ? (size == 4 ? Float.floatToRawIntBits(((Number) value).floatValue())
                                     : Double.doubleToRawLongBits(((Number) value).doubleValue()))
                                & mask
                        : number(value) & mask;
                if (c[0].equals("part")) {
                    checks.equal(Long.parseLong(c[2]) & mask, ours, what);
                } else {
                    checks.equal(hex & mask, ours, what + ": gdb " + answers.get(2 * i));
                }
                ++compared;
            }
            checks.check(compared > rows.size() * 3 / 4, name + ": most rows compared");
            xq.Disconnect();
        });
        for (Path file : List.of(scratch.resolve("registers.txt"), scratch.resolve("ram.bin"),
                     scratch.resolve("board.core"))) {
            Files.deleteIfExists(file);
        }
        Files.delete(scratch);
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String source = System.getProperty("xq.expr.source");
        List<String> rows = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of(System.getProperty("xq.expr.table")),
                     StandardCharsets.UTF_8)) {
            if (!line.isEmpty() && !line.startsWith("#")) {
                rows.add(line);
            }
        }
        List<String> fixtures = Files.readAllLines(
                Path.of(System.getProperty("xq.expr.fixtures")), StandardCharsets.UTF_8);
        checks.equal(16, fixtures.size(), "the fixtures");
        for (String fixture : fixtures) {
            String[] f = fixture.split(" ");
            fixture(checks, f[0], f[1], f[4], source, rows);
        }
        checks.finish();
    }
}
