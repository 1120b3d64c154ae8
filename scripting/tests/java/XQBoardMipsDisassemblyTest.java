import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// XQ.DisassembleRaw from Java over XQ-sim serving the simulated board's MIPS32 core, after
// LoadProgramFile of the demo program: the whole .text lists as the MIPS objdump -d lists it,
// each "address <symbol>" target as the symbol's name, and an address inside a function (which
// the target names by no symbol) as the core's sign-extended address; each record's symbolic
// text is the label objdump puts at its address, empty where it puts none. With the symbols of
// the demo built with debug information, demo_tick lists with source: an instruction carries the
// record of its line exactly where a row of the line table (llvm-dwarfdump) starts, with the
// file and line addr2line gives there.
public class XQBoardMipsDisassemblyTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final Pattern LISTING_LINE =
            Pattern.compile("^\\s*([0-9a-f]+):\\t([0-9a-f]{8}) \\t(.*)$");
    private static final Pattern SYMBOLIC = Pattern.compile("([0-9a-f]+) <([^>+]+)(\\+0x[0-9a-f]+)?>");
    private static final Pattern LABEL = Pattern.compile("^([0-9a-f]+) <([^>]+)>:$");
    private static final Pattern ROW = Pattern.compile("^0x([0-9a-f]{16}) +\\d+ (.*)$");
    private static final Pattern NUMBER = Pattern.compile("(^|[^\\w$.])(-?)(0x[0-9a-f]+|[0-9]+)\\b");

    // objdump's rows of .text: address, word, text.
    private static List<String[]> listing(String elf) throws IOException, InterruptedException {
        Process objdump = ProgramEnvironment.program("mips-linux-gnu-objdump", "-d", "-z", "-j",
                                                     ".text", elf)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        List<String[]> rows = new ArrayList<>();
        try (BufferedReader text = new BufferedReader(
                     new InputStreamReader(objdump.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = text.readLine(); line != null; line = text.readLine()) {
                Matcher match = LISTING_LINE.matcher(line);
                if (match.matches()) {
                    rows.add(new String[] {match.group(1), match.group(2), match.group(3)});
                }
            }
        }
        if (objdump.waitFor() != 0 || rows.isEmpty()) {
            throw new IOException("no listing of " + elf);
        }
        return rows;
    }

    // objdump's labels of .text by the address (as objdump writes it) they stand at.
    private static Map<String, String> labels(String elf) throws IOException, InterruptedException {
        Map<String, String> found = new HashMap<>();
        for (String line : ProgramEnvironment.outputLines("mips-linux-gnu-objdump", "-d", "-z", "-j",
                                                          ".text", elf)) {
            Matcher match = LABEL.matcher(line);
            if (match.matches()) {
                found.put(match.group(1), match.group(2));
            }
        }
        return found;
    }

    // The addresses at which rows of the program's line table start.
    private static Set<Long> rowStarts(String elf) throws IOException, InterruptedException {
        Set<Long> starts = new HashSet<>();
        for (String line : ProgramEnvironment.outputLines("llvm-dwarfdump-14", "--debug-line", elf)) {
            Matcher match = ROW.matcher(line);
            if (match.matches() && !match.group(2).contains("end_sequence")) {
                starts.add(Long.parseUnsignedLong(match.group(1), 16));
            }
        }
        return starts;
    }

    // demo_tick with the debug demo's symbols: a source record exactly at each row start, of the
    // file and line addr2line names.
    private static void checkSource(JavaChecks checks, XQ xq, List<String[]> rows,
                                    Map<String, String> labels) throws Exception {
        String elf = BoardProcesses.programElf("demo_debug");
        xq.LoadProgramFileEx(elf, false, 2);
        List<String[]> tick = new ArrayList<>();
        for (String[] row : rows) {
            String label = labels.get(row[0]);
            if (label != null && !tick.isEmpty()) {
                break;
            }
            if ("demo_tick".equals(label) || !tick.isEmpty()) {
                tick.add(row);
            }
        }
        checks.check(!tick.isEmpty(), "demo_tick in the listing");
        List<String> command = new ArrayList<>(List.of("mips-linux-gnu-addr2line", "-e", elf));
        for (String[] row : tick) {
            command.add("0x" + row[0]);
        }
        List<String> lines = ProgramEnvironment.outputLines(command.toArray(new String[0]));
        Set<Long> starts = rowStarts(elf);
        Object[] records = (Object[]) xq.DisassembleRaw(
                BoardProcesses.coreAddress(Long.parseUnsignedLong(tick.get(0)[0], 16)),
                tick.size(), true, false);
        checks.equal(tick.size(), records.length, "one record per instruction of demo_tick");
        int withSource = 0;
        for (int i = 0; i < Math.min(tick.size(), records.length); ++i) {
            Object source = ((Object[]) records[i])[5];
            long address = Long.parseUnsignedLong(tick.get(i)[0], 16);
            if (starts.contains(address)) {
                Object[] record = source instanceof Object[] ? (Object[]) source : null;
                checks.equal(lines.get(i).replaceAll(" \\(discriminator \\d+\\)$", ""),
                             record == null ? "none" : record[1] + ":" + record[4],
                             "source of " + tick.get(i)[0]);
                ++withSource;
            } else {
                // The empty value comes to Java as a bare Object.
                checks.check(source != null && source.getClass() == Object.class,
                             "no source record at " + tick.get(i)[0]);
            }
        }
        checks.check(withSource > 1, "rows start in demo_tick");
    }

    // The text as the target gives it: a symbol exactly at a target by its name, any other
    // target as the core's address.
    private static String asListed(String text) {
        Matcher m = SYMBOLIC.matcher(text);
        StringBuilder out = new StringBuilder();
        while (m.find()) {
            String replacement = m.group(3) == null ? m.group(2)
                    : "0x" + Long.toHexString(
                            BoardProcesses.coreAddress(Long.parseUnsignedLong(m.group(1), 16)));
            m.appendReplacement(out, Matcher.quoteReplacement(replacement));
        }
        m.appendTail(out);
        return out.toString();
    }

    // The mnemonic, then each comma-separated operand without blanks and with its numbers as
    // decimal values.
    private static List<String> normalised(String text) {
        String[] parts = text.toLowerCase().split("[ \\t]", 2);
        List<String> pieces = new ArrayList<>();
        pieces.add(parts[0]);
        if (parts.length > 1) {
            for (String operand : parts[1].split(",")) {
                operand = operand.replaceAll("\\s", "");
                Matcher m = NUMBER.matcher(operand);
                StringBuilder out = new StringBuilder();
                while (m.find()) {
                    String digits = m.group(3);
                    BigInteger value = digits.startsWith("0x")
                            ? new BigInteger(digits.substring(2), 16) : new BigInteger(digits);
                    m.appendReplacement(out, Matcher.quoteReplacement(
                            m.group(1) + m.group(2) + value.toString()));
                }
                m.appendTail(out);
                if (!out.toString().isEmpty()) {
                    pieces.add(out.toString());
                }
            }
        }
        return pieces;
    }

    private static String recordText(Object[] record) {
        Object[] part = (Object[]) ((Object[]) record[2])[0];
        Object[] operands = (Object[]) part[1];
        StringBuilder text = new StringBuilder(part[0].toString());
        for (int i = 0; i < operands.length; ++i) {
            text.append(i == 0 ? " " : ",").append(operands[i]);
        }
        return text.toString();
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = BoardProcesses.programElf("demo");
        List<String[]> rows = listing(elf);
        Map<String, String> labels = labels(elf);
        String identifier = "XQ-ext mips-disassembly-java-" + ProcessHandle.current().pid();
        XQ xq = XQscript.CreateXQ();
        BoardProcesses.whileServed(IDCODES, elf, identifier, served -> {
            xq.Disconnect();
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            try {
                xq.Stop();
                xq.LoadProgramFile(elf, false);
                // Each stretch of MIPS32 rows in one request: the demo's MIPS16e function, whose
                // rows show 16-bit units, lies between two.
                List<Object> listed = new ArrayList<>();
                for (int first = 0, next; first < rows.size(); first = next) {
                    long at = Long.parseUnsignedLong(rows.get(first)[0], 16);
                    for (next = first + 1; next < rows.size()
                            && Long.parseUnsignedLong(rows.get(next)[0], 16) == at + 4L * (next - first);
                            ++next) {
                    }
                    for (Object record : (Object[]) xq.DisassembleRaw(BoardProcesses.coreAddress(at),
                                                                      next - first)) {
                        listed.add(record);
                    }
                }
                Object[] records = listed.toArray();
                checks.equal(rows.size(), records.length, "one record per instruction");
                int symbolic = 0;
                for (int i = 0; i < Math.min(rows.size(), records.length); ++i) {
                    Object[] record = (Object[]) records[i];
                    String[] row = rows.get(i);
                    String what = row[0] + " " + row[2];
                    checks.equal(BoardProcesses.coreAddress(Long.parseUnsignedLong(row[0], 16)),
                                 ((Number) record[0]).longValue(), "address of " + what);
                    checks.equal(Long.parseUnsignedLong(row[1], 16),
                                 ((Number) record[3]).longValue(), "encoding of " + what);
                    checks.equal(normalised(asListed(row[2])), normalised(recordText(record)),
                                 what);
                    checks.equal(labels.getOrDefault(row[0], ""), record[4].toString(),
                                 "symbol at " + what);
                    symbolic += SYMBOLIC.matcher(row[2]).find() ? 1 : 0;
                }
                checks.check(symbolic > 0, "the listing has branch targets");
                checkSource(checks, xq, rows, labels);
            } finally {
                xq.Disconnect();
            }
        });
        checks.finish();
    }
}
