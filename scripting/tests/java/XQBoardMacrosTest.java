import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// The macros of a program built with -g3 (version 5 .debug_macro) from Java over XQ-sim serving
// the simulated board: at every line with code, in the file that GetAllSourceFiles names by
// gdb-multiarch's path, MacroValue of each of the program's macros answers what gdb's
// `info macros FILE:LINE` lists there (value and parameters, or nothing where gdb lists none).
public class XQBoardMacrosTest {
    private static final long[] IDCODES = {0x2A5C124FL};
    // Read the program file's symbols only.
    private static final int SYMBOLS = 0x2;
    private static final String HEADER = "#undef TWICE\n#define TWICE(x) ((x) * 2 + BASE)\n";
    private static final String SOURCE = "#define BASE 1\n"
            + "#include \"twice.h\"\n"
            + "#define LIMIT 4\n"
            + "int counter;\n"
            + "static int step(int v) { return TWICE(v); }\n"
            + "#undef BASE\n"
            + "#define BASE 5\n"
            + "#include \"twice.h\"\n"
            + "int main(void) {\n"
            + "    for (int i = 0; i < LIMIT; ++i)\n"
            + "        counter += step(i) + TWICE(i);\n"
            + "#undef LIMIT\n"
            + "    return counter;\n"
            + "}\n";
    private static final String[] NAMES = {"BASE", "TWICE", "LIMIT", "__mips__"};

    private static List<String> gdb(String elf, List<String> commands) throws Exception {
        List<String> arguments = new ArrayList<>(List.of("gdb-multiarch", "-nx", "-batch"));
        for (String c : commands) {
            arguments.add("-ex");
            arguments.add(c);
        }
        arguments.add(elf);
        return ProgramEnvironment.outputLines(arguments.toArray(new String[0]));
    }

    // name to {value, parameters without blanks} of what gdb lists at the place.
    private static Map<String, List<String>> gdbMacros(String elf, String path, int line)
            throws Exception {
        Map<String, List<String>> macros = new HashMap<>();
        Pattern define = Pattern.compile("^#define (\\w+)(\\(([^)]*)\\))? ?(.*)$");
        Pattern option = Pattern.compile("^-D(\\w+)(\\(([^)]*)\\))?=?(.*)$");
        for (String row : gdb(elf, List.of("info macros " + path + ":" + line))) {
            Matcher m = define.matcher(row);
            if (!m.matches()) {
                m = option.matcher(row);
            }
            if (m.matches()) {
                String parameters = m.group(3) == null ? "" : m.group(3).replace(" ", "");
                macros.put(m.group(1), List.of(m.group(4).stripTrailing(), parameters));
            }
        }
        return macros;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext macros-java-" + ProcessHandle.current().pid();
        Path folder = Files.createTempDirectory("macros-java");
        try {
            Files.writeString(folder.resolve("twice.h"), HEADER);
            Path source = folder.resolve("program.c");
            Files.writeString(source, SOURCE);
            String elf = folder.resolve("program.elf").toString();
            ProgramEnvironment.outputLines("mips-linux-gnu-gcc", "-mabi=32", "-march=mips32r2",
                    "-O0", "-g3", "-gdwarf-5", "-nostdlib", "-ffreestanding", "-static", "-fno-pic",
                    "-mno-abicalls", "-Wl,-e,main", "-Wl,--build-id=none", "-o", elf,
                    source.toString());
            List<String> infoLines = new ArrayList<>();
            for (int n = 1; n <= 15; ++n) {
                infoLines.add("info line program.c:" + n);
            }
            Pattern code = Pattern.compile("^Line (\\d+) of \"([^\"]+)\" starts at address.*");
            List<Object[]> places = new ArrayList<>();
            for (String row : gdb(elf, infoLines)) {
                Matcher m = code.matcher(row);
                if (m.matches()) {
                    places.add(new Object[] {m.group(2), Integer.parseInt(m.group(1))});
                }
            }
            checks.check(places.size() > 4, "lines with code: " + places.size());
            BoardProcesses.whileServed(IDCODES, identifier, served -> {
                xq.AddTarget(identifier);
                xq.Stop();
                xq.LoadProgramFileEx(elf, false, SYMBOLS);
                int compared = 0;
                for (Object[] place : places) {
                    String path = (String) place[0];
                    int line = (Integer) place[1];
                    String handle = null;
                    for (Object file : (Object[]) xq.GetAllSourceFiles()) {
                        Object[] fields = (Object[]) file;
                        if (path.equals(fields[1])) {
                            handle = (String) fields[0];
                        }
                    }
                    checks.check(handle != null, "a file handle for " + path);
                    if (handle == null) {
                        continue;
                    }
                    Map<String, List<String>> expected = gdbMacros(elf, path, line);
                    for (String name : NAMES) {
                        Object[] answer = (Object[]) xq.MacroValue(handle, line, name);
                        List<String> got = answer.length == 0 ? List.of()
                                : List.of(((String) answer[0]).stripTrailing(),
                                        ((String) answer[1]).replace(" ", ""));
                        checks.equal(expected.getOrDefault(name, List.of()), got,
                                name + " at " + path + ":" + line);
                        compared += got.isEmpty() ? 0 : 1;
                    }
                }
                checks.check(compared > places.size(), "macros compared: " + compared);
                xq.Disconnect();
            });
        } finally {
            for (String name : new String[] {"program.elf", "program.c", "twice.h"}) {
                Files.deleteIfExists(folder.resolve(name));
            }
            Files.deleteIfExists(folder);
        }
        checks.finish();
    }
}
