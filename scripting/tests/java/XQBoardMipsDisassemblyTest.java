import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// XQ.DisassembleRaw from Java over XQ-sim serving the simulated board's MIPS32 core, after
// LoadProgramFile of the demo program: the whole .text lists as the MIPS objdump -d lists it,
// each "address <symbol>" target as the symbol's name, and an address inside a function (which
// the target names by no symbol) as the core's sign-extended address.
public class XQBoardMipsDisassemblyTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final Pattern LISTING_LINE =
            Pattern.compile("^\\s*([0-9a-f]+):\\t([0-9a-f]{8}) \\t(.*)$");
    private static final Pattern SYMBOLIC = Pattern.compile("([0-9a-f]+) <([^>+]+)(\\+0x[0-9a-f]+)?>");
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
        String identifier = "XQ-ext mips-disassembly-java-" + ProcessHandle.current().pid();
        XQ xq = XQscript.CreateXQ();
        BoardProcesses.whileServed(IDCODES, elf, identifier, served -> {
            xq.Disconnect();
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            try {
                xq.Stop();
                xq.LoadProgramFile(elf, false);
                long start = BoardProcesses.coreAddress(Long.parseUnsignedLong(rows.get(0)[0], 16));
                Object[] records = (Object[]) xq.DisassembleRaw(start, rows.size());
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
                    symbolic += SYMBOLIC.matcher(row[2]).find() ? 1 : 0;
                }
                checks.check(symbolic > 0, "the listing has branch targets");
            } finally {
                xq.Disconnect();
            }
        });
        checks.finish();
    }
}
