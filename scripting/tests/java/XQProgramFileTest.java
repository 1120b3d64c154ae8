import com.marlstone.XQscript.ProgramFile;
import com.marlstone.XQscript.ProgramInfo;
import com.marlstone.XQscript.Scope;
import com.marlstone.XQscript.SectionList;
import com.marlstone.XQscript.Symbol;
import com.marlstone.XQscript.SymbolScopeList;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// Program files from Java: load_program on the ELF fixtures and the board's programs (both byte
// orders, 32 and 64 bit) gives the entry point, debug-information presence, warnings and
// program_info that readelf -h -A and pyelftools read (program_info_oracle.py, run by python3),
// also for programs that the MIPS compilers build here with DSP, microMIPS and MIPS16; a text
// file raises NotAnELF and a truncated ELF the ProgramFileError text; a progress object whose
// should_continue answers false stops load_symbols, the program keeping its sections and the next
// load reading the rest; XQ.GetProgramFile of the board's target, with its sections, a function
// found by name and its scope, which outlives the program file.
public class XQProgramFileTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final long[] IDCODES = {0x1A5C124FL};
    // Lists each fixture's path of the manifest.
    private static final String LISTER = """
            import json, sys
            for fixture in json.load(open(sys.argv[1], encoding="utf-8")):
                print(fixture["path"])
            """;

    private record Expected(String path, BigInteger entry, String[] fields) {}

    private static List<String> run(String... command) throws IOException, InterruptedException {
        Process process = ProgramEnvironment.program(command)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        process.getOutputStream().close();
        List<String> lines = new ArrayList<>();
        try (BufferedReader reader = new BufferedReader(
                     new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = reader.readLine(); line != null; line = reader.readLine()) {
                lines.add(line);
            }
        }
        checks.equal(0, process.waitFor(), String.join(" ", command));
        return lines;
    }

    private static List<Expected> oracle(List<String> paths)
            throws IOException, InterruptedException {
        String script = new File(new File(System.getProperty("xq.elf.oracle")).getParent(),
                                 "program_info_oracle.py").toString();
        List<String> command = new ArrayList<>(List.of("/usr/bin/python3", script));
        command.addAll(paths);
        List<Expected> found = new ArrayList<>();
        for (String line : run(command.toArray(new String[0]))) {
            String[] f = line.split("\t", -1);
            found.add(new Expected(f[0], new BigInteger(f[1]), Arrays.copyOfRange(f, 2, f.length)));
        }
        checks.equal(paths.size(), found.size(), "the oracle described every file");
        return found;
    }

    private static String[] fields(ProgramInfo info) {
        return new String[] {info.getAddress(), info.getKind(), info.getAbi(), info.getEndian(),
                             info.getCpu(), info.getArchitecture_ase(), info.getEntry_point(),
                             info.getHas_debug_information() ? "1" : "0",
                             info.getSegment_virtual_physical_addresses_differ() ? "1" : "0"};
    }

    private static void checkFiles(List<String> paths) throws IOException, InterruptedException {
        for (Expected expected : oracle(paths)) {
            String what = expected.path();
            try {
                ProgramFile program = XQscript.load_program(expected.path());
                checks.equal(expected.entry(), program.entry_point(), what + " entry point");
                checks.equal(expected.fields()[7].equals("1"), program.has_debug_info(),
                             what + " debug information");
                Object warnings = program.warnings();
                checks.check(warnings instanceof String[], what + " warnings are texts: "
                             + JavaChecks.describe(warnings));
                checks.equal(Arrays.asList(expected.fields()),
                             Arrays.asList(fields(program.program_info())), what + " information");
                checks.equal(program.program_info().toString(),
                             XQscript.program_info(expected.path()).toString(), what + " by name");
                program.delete();
            } catch (XQscript.Error error) {
                checks.check(false, what + ": " + JavaChecks.describe(error));
            }
        }
    }

    private static void fixturesAndBoardPrograms() throws IOException, InterruptedException {
        List<String> paths = new ArrayList<>(
                run("/usr/bin/python3", "-c", LISTER, System.getProperty("xq.elf.fixtures")));
        checks.check(!paths.isEmpty(), "fixtures in " + System.getProperty("xq.elf.fixtures"));
        String programs = System.getProperty("xq.board.programs");
        for (String suffix : List.of("be", "le")) {
            paths.add(Path.of(programs, "mips_board_demo_" + suffix + ".elf").toString());
            paths.add(Path.of(programs, "mips_board_demo_debug_" + suffix + ".elf").toString());
            paths.add(Path.of(programs, "..", "board_programs64",
                              "mips64_dbu_counter_" + suffix + ".elf").toString());
        }
        checkFiles(paths);
    }

    private static void compilerFlags(Path folder) throws IOException, InterruptedException {
        // The fixtures' freestanding program, entered at its _start.
        Path source = Path.of(new File(System.getProperty("xq.elf.oracle")).getParent(), "src",
                              "program.c");
        String[][] cases = {
            {"mips-linux-gnu-gcc", "-march=mips32r2 -mdsp", "mips32+dsp"},
            {"mips-linux-gnu-gcc", "-march=mips32r2 -mmicromips", "micromips"},
            {"mipsel-linux-gnu-gcc", "-march=mips32r2 -mips16", "mips16"},
            {"mips-linux-gnu-gcc", "-march=mips32", "mips32"},
        };
        List<String> paths = new ArrayList<>();
        for (int i = 0; i < cases.length; ++i) {
            String elf = folder.resolve("isa" + i + ".elf").toString();
            List<String> command = new ArrayList<>(List.of(cases[i][0], "-mabi=32"));
            command.addAll(List.of(cases[i][1].split(" ")));
            command.addAll(List.of("-O1", "-nostdlib", "-ffreestanding", "-static", "-fno-pic",
                                   "-mno-abicalls", "-Wl,-e,_start", "-Wl,--build-id=none", "-o",
                                   elf, source.toString()));
            run(command.toArray(new String[0]));
            paths.add(elf);
            checks.equal(cases[i][2], XQscript.program_info(elf).getArchitecture_ase(),
                         cases[i][1]);
        }
        checkFiles(paths);
    }

    private static void noPrograms(Path folder) throws IOException {
        Path text = Files.writeString(folder.resolve("notes.txt"), "just some words\n");
        try {
            XQscript.load_program(text.toString());
            checks.check(false, "a text file loaded");
        } catch (XQscript.NotAnELF error) {
            String message = error.getMessage();
            checks.check(message.startsWith("Program file load failed: ")
                         && message.contains("not an ELF") && !message.endsWith("."), message);
        }
        byte[] whole = Files.readAllBytes(Path.of(System.getProperty("xq.board.programs"),
                                                  "mips_board_demo_be.elf"));
        Path cut = Files.write(folder.resolve("cut.elf"), Arrays.copyOf(whole, 100));
        try {
            XQscript.load_program(cut.toString());
            checks.check(false, "a truncated file loaded");
        } catch (XQscript.NotAnELF error) {
            checks.check(false, "a truncated ELF is an ELF: " + error.getMessage());
        } catch (XQscript.ProgramFileError error) {
            String message = error.getMessage();
            checks.check(message.startsWith("Program file load failed: ") && message.endsWith("."),
                         message);
        }
        checks.throwsExactly(XQscript.ProgramFileError.class, "No program file name given.",
                             () -> XQscript.load_program(""), "an empty name");
    }

    // Answers should_continue with `answer`, counting the questions.
    public static class Progress {
        final boolean answer;
        int questions;
        final List<Float> percentages = new ArrayList<>();

        Progress(boolean answer) {
            this.answer = answer;
        }

        public boolean should_continue() {
            ++questions;
            return answer;
        }

        public void set_percentage(float percentage) {
            percentages.add(percentage);
        }

        public void add_message(String message) {}

        public void enable_progress(boolean on) {}
    }

    private static void progress() {
        String elf = Path.of(System.getProperty("xq.board.programs"), "mips_board_demo_debug_le.elf")
                             .toString();
        Progress going = new Progress(true);
        XQscript.load_program(elf, true, going).delete();
        checks.check(going.questions > 1, "a whole load asks " + going.questions + " times");
        Progress stopping = new Progress(false);
        ProgramFile program = XQscript.load_program(elf, false);
        program.load_symbols(stopping);
        checks.equal(1, stopping.questions, "the first false answer ends the load");
        checks.equal(1, stopping.percentages.size(), "one report before the stop");
        // The stopped program keeps its sections, and the next load reads what it left.
        ProgramFile whole = XQscript.load_program(elf);
        checks.check(program.has_debug_info(), "the stopped program keeps its debug sections");
        checks.equal(whole.sections().toString(), program.sections().toString(),
                     "the stopped program's sections");
        Progress again = new Progress(true);
        program.load_symbols(again);
        checks.check(again.questions > 0, "the next load reports afresh");
        checks.equal(whole.global_symbols().toString(), program.global_symbols().toString(),
                     "the next load's symbols");
        whole.delete();
        program.delete();
    }

    private static void targetProgramFile() throws Exception {
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext program-file-java-" + ProcessHandle.current().pid();
        String elf = Path.of(System.getProperty("xq.board.programs"), "mips_board_demo_debug_be.elf")
                             .toString();
        Expected expected = oracle(List.of(elf)).get(0);
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            checks.equal(null, xq.GetProgramFile(), "no program file before a load");
            xq.Stop();
            xq.LoadProgramFileEx(elf, true, 0x2);
            ProgramFile program = xq.GetProgramFile();
            checks.check(program != null, "the target's program file");
            if (program != null) {
                checks.equal(expected.entry().longValue() & 0xFFFFFFFFL,
                             program.entry_point().longValue() & 0xFFFFFFFFL, "its entry point");
                checks.check(program.has_debug_info(), "its debug information");
                ProgramInfo info = program.program_info();
                checks.equal(expected.fields()[5], info.getArchitecture_ase(), "its instruction set");
                checks.equal(expected.fields()[3], info.getEndian(), "its byte order");
                // Its views: the file's sections as the file read by name has them, and demo_tick
                // found by name with its function scope; a view outlives the program file.
                SectionList sections = program.sections();
                SectionList read = XQscript.load_program(elf).sections();
                checks.equal(read.length(), sections.length(), "its sections");
                for (int i = 0; i < read.length(); ++i) {
                    checks.equal(read.item(i).name(), sections.item(i).name(), "section " + i);
                }
                SymbolScopeList found = program.lookup_name_in_all_scopes("demo_tick");
                Symbol tick = found.item(0).symbol();
                checks.equal("demo_tick", tick.name(), "demo_tick by name");
                Scope scope = program.scope_at_address(tick.value());
                program.delete();
                checks.equal(tick, scope.symbol(), "demo_tick's scope, after the program file");
                checks.equal(5, scope.kind(), "a function scope");
                checks.equal("round", scope.symbols().item(0).name(), "its parameter");
            }
            xq.Disconnect();
        });
    }

    public static void main(String[] arguments) throws Exception {
        Path folder = Files.createTempDirectory("program_file_java");
        try {
            fixturesAndBoardPrograms();
            compilerFlags(folder);
            noPrograms(folder);
            progress();
            targetProgramFile();
        } finally {
            try (var files = Files.list(folder)) {
                for (Path p : (Iterable<Path>) files::iterator) {
                    Files.delete(p);
                }
            }
            Files.delete(folder);
        }
        checks.finish();
    }
}
