import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// Listings of structures, arrays and pointer targets through FrameEvaluateSymbol (flags 0x22)
// from Java over JNI against gdb-multiarch's print, on XQ-sim serving the simulated board running
// the expression fixture (DWARF 4, -O0) in both byte orders, stopped at its stop line and then
// run on (the listings read the running core; the globals read are initialised data
// the program never writes, so gdb prints them from the same program file). The member names
// and numbers of a structure, the elements of an array and a pointer's target are gdb's; a
// structure of twenty members lists sixteen and a line "...". At the stop, FrameArguments names
// expr_stop's parameters and gives their display texts in radix 10.
public class XQAggregateListingBoardTest {
    private static final Pattern LINE = Pattern.compile(
            "^\\s*(?:(\\w+)\\s+|\\[\\s*\\d+\\]) : (-?\\d+) \\((?:0x[0-9a-f]+|0)\\)\\s*$");
    private static final Pattern GDB_MEMBER = Pattern.compile("(\\w+) = (-?\\d+)");
    private static final Pattern GDB_NUMBER = Pattern.compile("-?\\d+");
    private static final int LISTED = 0x22;
    private static final int READ_WHILE_RUNNING = 0x2;
    private static final List<String> PARAMETERS = List.of("count", "small", "wide", "name");

    // The listing's lines of numbers: "name=value" for members, the value alone for elements.
    private static List<String> listed(String text) {
        List<String> lines = new ArrayList<>();
        for (String line : text.split("\n")) {
            Matcher found = LINE.matcher(line);
            if (found.matches()) {
                lines.add(found.group(1) == null ? found.group(2)
                                                 : found.group(1) + "=" + found.group(2));
            }
        }
        return lines;
    }

    // gdb's members "name=value", or with named false its numbers alone.
    private static List<String> printed(String text, boolean named) {
        List<String> values = new ArrayList<>();
        Matcher found = (named ? GDB_MEMBER : GDB_NUMBER).matcher(text);
        while (found.find()) {
            values.add(named ? found.group(1) + "=" + found.group(2) : found.group());
        }
        return values;
    }

    private static final XQ xq = XQscript.CreateXQ();

    private static String display(String text) {
        return ((Object[]) xq.FrameEvaluateSymbol(0, text, LISTED, 0L, READ_WHILE_RUNNING))[2]
                .toString();
    }

    private static void fixture(JavaChecks checks, String name, String elf, String tap,
            int stopLine) throws Exception {
        String identifier = "XQ-ext listing-java-" + ProcessHandle.current().pid() + "-" + name;
        List<String> gdbTexts = XQDisplayTextBoardTest.gdb(elf, List.of("print g_segment",
                "print g_wide", "print g_array", "print *g_pointer", "print/x &g_pair"));
        checks.equal(5, gdbTexts.size(), name + ": gdb's answers");
        final int line = stopLine;
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf,
                    "expr_fixture.c:" + line), name + ": run to the stop line");
            // The halted core's innermost frame: FrameArguments(0) names expr_stop's parameters,
            // and with format 0x02 and radix 10 gives the integer ones as the decimal numbers
            // FrameEvaluateSymbol reads for them.
            Object[] arguments = (Object[]) xq.FrameArguments(0, 0x02L, 10L, false);
            checks.equal(3, arguments.length, name + ": FrameArguments' three parts");
            List<String> names = new ArrayList<>();
            for (Object entry : (Object[]) arguments[0]) {
                names.add(((Object[]) entry)[1].toString());
            }
            checks.equal(new ArrayList<>(PARAMETERS), names, name + ": expr_stop's parameters");
            Object[] texts = (Object[]) arguments[1];
            for (int i = 0; i < 3; ++i) {
                Object value = ((Object[]) xq.FrameEvaluateSymbol(0, PARAMETERS.get(i)))[1];
                checks.equal(new java.math.BigInteger(value.toString()),
                        new java.math.BigInteger(texts[i].toString()),
                        name + ": " + PARAMETERS.get(i) + "'s text " + texts[i]);
            }
            xq.Run();
            String segment = display("g_segment");
            String wide = display("g_wide");
            String array = display("g_array");
            String pointer = display("g_pointer");
            String pair = display("g_pair");
            xq.Stop();
            checks.equal(printed(gdbTexts.get(0), true), listed(segment),
                    name + ": g_segment's members in " + segment);
            List<String> firstSixteen =
                    new ArrayList<>(printed(gdbTexts.get(1), true).subList(0, 16));
            checks.equal(firstSixteen, listed(wide),
                    name + ": g_wide's first sixteen members in " + wide);
            checks.check(wide.contains("\n  ...  \n}"), name + ": g_wide's line \"...\"");
            checks.equal(printed(gdbTexts.get(2), false), listed(array),
                    name + ": g_array's elements in " + array);
            checks.equal(gdbTexts.get(3), pointer.replaceAll("^0x[0-9a-f]+ -> (-?\\d+) .*$", "$1"),
                    name + ": g_pointer's target in " + pointer);
            checks.check(pair.endsWith("} @ " + gdbTexts.get(4).replaceFirst("^0x",
                    "0xffffffff")), name + ": g_pair's address in " + pair);
        });
    }

    public static void main(String[] args) throws Exception {
        XQDisplayTextBoardTest.eachByteOrder(XQAggregateListingBoardTest::fixture);
    }
}
