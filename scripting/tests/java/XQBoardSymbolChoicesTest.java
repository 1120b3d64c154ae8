import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

// Symbol choices and completion from Java over XQ-sim serving the simulated board, with only the
// symbols of the symbol fixture program loaded (two units with a file-static counter and tally
// each, beside the global ones of the main unit). nm is the oracle: StaticGlobalChoices of a name
// three symbols share gives each with nm's address after the name, of a unique name the name
// alone; SymbolComplete with the low-level flag puts nm's names that hold the pattern first when
// the program is loaded without its debug information (a stripped copy); with it, the debugging
// entries' names complete without the flag.
public class XQBoardSymbolChoicesTest {
    private static final long[] IDCODES = {0x2A5C124FL};
    private static final int SYMBOLS_ONLY = 0x2;
    private static final String LABEL = "{ label }";

    // nm's defined symbols: name to their addresses.
    private static Map<String, List<Long>> nm(String elf) throws Exception {
        Process nm = ProgramEnvironment.program("mips-linux-gnu-nm", elf)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        Map<String, List<Long>> symbols = new TreeMap<>();
        try (BufferedReader listing = new BufferedReader(
                     new InputStreamReader(nm.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = listing.readLine(); line != null; line = listing.readLine()) {
                String[] fields = line.trim().split("\\s+");
                if (fields.length == 3) {
                    symbols.computeIfAbsent(fields[2], k -> new ArrayList<>())
                            .add(Long.parseUnsignedLong(fields[0], 16));
                }
            }
        }
        if (nm.waitFor() != 0) {
            throw new IllegalStateException("nm " + elf + " failed");
        }
        return symbols;
    }

    // The choices as "name|type" texts, sorted.
    private static List<String> choices(Object result) {
        List<String> texts = new ArrayList<>();
        for (Object choice : (Object[]) result) {
            Object[] pair = (Object[]) choice;
            texts.add(pair[0] + "|" + pair[1]);
        }
        Collections.sort(texts);
        return texts;
    }

    // One group of SymbolComplete's answer, as texts (also the other board tests' reading).
    static List<String> group(Object groups, int index) {
        List<String> names = new ArrayList<>();
        for (Object name : (Object[]) ((Object[]) groups)[index]) {
            names.add(String.valueOf(name));
        }
        return names;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        Path elf = Path.of(System.getProperty("xq.board.programs")).getParent().getParent()
                           .resolve("symbol_fixtures/fixtures/symbol_fixture_o32_be.elf");
        Path stripped = elf.resolveSibling("symbol_fixture_o32_be_nodebug.elf");
        if (!Files.exists(elf) || !Files.exists(stripped)) {
            System.out.println("skipped: the symbol fixtures were not built");
            return;
        }
        Map<String, List<Long>> symbols = nm(elf.toString());
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext symbol-choices-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.AddTarget(identifier);
            checks.equal(0, ((Object[]) xq.StaticGlobalChoices("counter")).length,
                    "no choices without a program file");
            xq.LoadProgramFileEx(elf.toString(), true, SYMBOLS_ONLY);
            for (String name : new String[] {"counter", "tally"}) {
                List<String> expected = new ArrayList<>();
                for (long address : symbols.get(name)) {
                    expected.add(String.format("%s@0x%08x|%s", name, address, LABEL));
                }
                Collections.sort(expected);
                checks.equal(3, expected.size(), "nm's symbols named " + name);
                checks.equal(expected, choices(xq.StaticGlobalChoices(name)), "choices of " + name);
                checks.equal(expected, choices(xq.StaticGlobalChoices(name, true)),
                        "choices of " + name + " with file names");
            }
            checks.equal(new ArrayList<>(List.of("main|" + LABEL)), choices(xq.StaticGlobalChoices("main")),
                    "the choice of a unique name");
            checks.equal(0, ((Object[]) xq.StaticGlobalChoices("no_such_symbol")).length,
                    "no choices of an unknown name");

            // Completion from the ELF symbol tables alone: the program without its debug
            // information.
            xq.LoadProgramFileEx(stripped.toString(), true, SYMBOLS_ONLY);
            for (String pattern : new String[] {"cou", "tal", "_step"}) {
                List<String> containing = new ArrayList<>();
                for (String name : symbols.keySet()) {
                    if (name.contains(pattern)) {
                        containing.add(name);
                    }
                }
                containing.sort((a, b) -> a.indexOf(pattern) != b.indexOf(pattern)
                                                  ? a.indexOf(pattern) - b.indexOf(pattern)
                                                  : a.compareTo(b));
                checks.equal(containing, group(xq.SymbolComplete(pattern, false, true), 0),
                        "nm's names holding " + pattern + " first");
            }
            checks.check(group(xq.SymbolComplete("", false, true), 2)
                            .containsAll(symbols.keySet()),
                    "every low-level name for an empty pattern");
            checks.equal(new ArrayList<String>(), group(xq.SymbolComplete("cou"), 0),
                    "no debug information's names");
            // With the debug information its entries' names complete without the low-level flag.
            xq.LoadProgramFileEx(elf.toString(), true, SYMBOLS_ONLY);
            checks.check(group(xq.SymbolComplete("cou"), 0).contains("counter"),
                    "the debug information's counter");
            checks.check(group(xq.SymbolComplete("tal"), 0).contains("tally"),
                    "the debug information's tally");
            xq.Disconnect();
        });
        checks.finish();
    }
}
