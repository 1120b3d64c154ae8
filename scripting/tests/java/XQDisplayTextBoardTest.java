import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// Display texts through XQ from Java over JNI against gdb-multiarch's print, on XQ-sim serving the
// simulated board running the expression fixture (DWARF 4, -O0) in both byte orders, stopped at
// its stop line. The globals compared are initialised data the program never writes, so gdb
// prints them from the same program file. Characters, strings, enumerator names and true/false
// are compared as text, integers as numbers in radix 10, 16, 8 and 2. The known differences
// (the python3 test states them all): gdb's "65 'A'" is "'A' 65" here, an enumeration shows its
// number before the name in apostrophes, and the board's addresses are sign-extended 64-bit ones.
public class XQDisplayTextBoardTest {
    private static final Pattern VALUE = Pattern.compile("\\$\\d+ = (.*)$");
    private static final String[] INTEGERS = {"g_char", "g_short", "g_ushort", "g_int",
        "g_uint", "g_llong", "g_ullong", "g_colour", "g_sign"};
    private static final int[] RADICES = {10, 16, 8, 2};
    private static final String[] LETTERS = {"d", "x", "o", "t"};

    // gdb's printed values, one for each command, on the program file.
    static List<String> gdb(String elf, List<String> commands) throws Exception {
        List<String> command = new ArrayList<>(List.of("gdb-multiarch", "-nx", "-batch", "-ex",
                "set width 0", "-ex", "file " + elf));
        for (String text : commands) {
            command.addAll(List.of("-ex", text));
        }
        List<String> values = new ArrayList<>();
        for (String line : ProgramEnvironment.outputLines(command.toArray(new String[0]))) {
            Matcher found = VALUE.matcher(line.trim());
            if (found.find()) {
                values.add(found.group(1));
            }
        }
        return values;
    }

    // The number of a display text or of a gdb answer in the radix: a character's literal and
    // an enumerator's name left out, a radix prefix read as its radix.
    private static java.math.BigInteger number(String text, int radix) {
        String digits = text.replaceAll(" '.*'$", "").replaceAll("^'.*' ", "");
        boolean negative = digits.startsWith("-");
        if (negative) {
            digits = digits.substring(1);
        }
        if (digits.startsWith("0x")) {
            digits = digits.substring(2);
            radix = 16;
        } else if (digits.startsWith("0b")) {
            digits = digits.substring(2);
            radix = 2;
        }
        java.math.BigInteger value = new java.math.BigInteger(digits, radix);
        return negative ? value.negate() : value;
    }

    private static final XQ xq = XQscript.CreateXQ();

    private static void fixture(JavaChecks checks, String name, String elf, String tap,
            int stopLine) throws Exception {
        String identifier = "XQ-ext display-text-java-" + ProcessHandle.current().pid() + "-"
                + name;
        List<String> commands = new ArrayList<>(List.of("print g_char", "print g_bool",
                "print g_colour", "print g_string"));
        for (String integer : INTEGERS) {
            for (String letter : LETTERS) {
                String unsigned = integer.startsWith("g_u") && letter.equals("d") ? "u" : letter;
                commands.add("print/" + unsigned + " " + integer);
            }
        }
        List<String> printed = gdb(elf, commands);
        checks.equal(commands.size(), printed.size(), name + ": gdb's answers");
        final int line = stopLine;
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf,
                    "expr_fixture.c:" + line), name + ": run to the stop line");

            Matcher character = Pattern.compile("(-?\\d+) ('.*')").matcher(printed.get(0));
            checks.check(character.matches(), name + ": gdb's character " + printed.get(0));
            checks.equal(character.group(2) + " " + character.group(1),
                    xq.EvaluateExpression("g_char"), name + ": a character");
            checks.equal(printed.get(1), xq.EvaluateExpression("g_bool"), name + ": a boolean");
            String colour = xq.EvaluateExpression("g_colour");
            checks.equal(printed.get(2), colour.replaceAll("^-?\\d+ '(.*)'$", "$1"),
                    name + ": an enumerator's name in " + colour);
            String string = xq.EvaluateExpressionInternal("g_string", 16);
            checks.equal(printed.get(3), string.replaceFirst("^0xffffffff", "0x"),
                    name + ": a string");
            int at = 4;
            for (String integer : INTEGERS) {
                for (int radix : RADICES) {
                    String gdbText = printed.get(at++);
                    checks.equal(number(gdbText, radix),
                            number(xq.EvaluateExpressionInternal(integer, radix), radix),
                            name + ": " + integer + " in radix " + radix);
                }
            }
        });
    }

    // The checks of one fixture: its name, board ELF, the board's TAP that runs it, and the
    // fixture's stop line.
    interface FixtureCheck {
        void run(JavaChecks checks, String name, String elf, String tap, int stopLine)
                throws Exception;
    }

    // Runs the check on the fixture's DWARF 4, -O0 builds, one in each byte order.
    static void eachByteOrder(FixtureCheck check) throws Exception {
        JavaChecks checks = new JavaChecks();
        int stopLine = ExprFixtures.stopLine();
        checks.equal(2, ExprFixtures.eachDwarf4O0((name, order, elf) -> {
            String tap = "mips32,endian=" + (order.equals("be") ? "big" : "little")
                    + ",idcode=0x3a5c124f,ram=65536,elf=" + elf;
            check.run(checks, name, elf, tap, stopLine);
        }), "both byte orders");
        checks.finish();
    }

    public static void main(String[] args) throws Exception {
        eachByteOrder(XQDisplayTextBoardTest::fixture);
    }
}
