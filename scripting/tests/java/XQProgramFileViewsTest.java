import com.marlstone.XQscript.DeclarationCoordinates;
import com.marlstone.XQscript.ProgramFile;
import com.marlstone.XQscript.Scope;
import com.marlstone.XQscript.ScopeList;
import com.marlstone.XQscript.Section;
import com.marlstone.XQscript.SectionList;
import com.marlstone.XQscript.Source;
import com.marlstone.XQscript.SourceFileList;
import com.marlstone.XQscript.SourceList;
import com.marlstone.XQscript.Symbol;
import com.marlstone.XQscript.SymbolList;
import com.marlstone.XQscript.SymbolScope;
import com.marlstone.XQscript.SymbolScopeList;
import com.marlstone.XQscript.Type;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// The views of a program file from Java, on the board's demo built with debug information, each
// class against a Debian tool reading the same file: Section and SectionList against readelf -S
// and -l (texts, contents against objcopy's dump, containment against the section-to-segment
// mapping), Source and SourceList against addr2line, Scope and ScopeList (the function scope at
// an address, its blocks) against nm and addr2line -f, Symbol and SymbolList (the globals, the
// symbols at an address) against nm -S, Type and DeclarationCoordinates against gdb's ptype and
// the entries' DW_AT_decl_line, SymbolScope and SymbolScopeList from the look-ups by name,
// SourceFileList against the line table's files; and the error texts and exception classes of
// each.
public class XQProgramFileViewsTest {
    private static final JavaChecks checks = new JavaChecks();

    private static String run(String... command) throws IOException, InterruptedException {
        Process process = ProgramEnvironment.program(command)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        process.getOutputStream().close();
        StringBuilder text = new StringBuilder();
        try (BufferedReader reader = new BufferedReader(
                     new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = reader.readLine(); line != null; line = reader.readLine()) {
                text.append(line).append('\n');
            }
        }
        checks.equal(0, process.waitFor(), String.join(" ", command));
        return text.toString();
    }

    // An address nm prints for the 32-bit file: its tools widen them with their sign.
    private static long address(String digits) {
        return Long.parseUnsignedLong(digits, 16) & 0xFFFFFFFFL;
    }

    // readelf -SW's name, address and size of each section after the null one.
    private static List<String[]> readelfSections(String elf) throws Exception {
        List<String[]> rows = new ArrayList<>();
        Matcher m = Pattern.compile("(?m)^\\s*\\[\\s*([1-9]\\d*)\\]\\s+(\\S+)\\s+(\\S+)\\s+([0-9a-f]+)"
                                    + "\\s+([0-9a-f]+)\\s+([0-9a-f]+)")
                .matcher(run("readelf", "-SW", elf));
        while (m.find()) {
            rows.add(new String[] {m.group(2), m.group(3), m.group(4), m.group(5), m.group(6)});
        }
        return rows;
    }

    private static void sections(ProgramFile program, String elf, Path folder) throws Exception {
        SectionList sections = program.sections();
        List<String[]> expected = readelfSections(elf);
        checks.equal((long) expected.size(), sections.length(), "section count");
        StringBuilder listed = new StringBuilder("[");
        for (int i = 0; i < expected.size(); ++i) {
            Section section = sections.item(i);
            String[] row = expected.get(i);
            String what = row[0];
            checks.equal(row[0], section.name(), "section name");
            checks.equal(new BigInteger(row[2], 16), section.virtual_address(), what + " address");
            checks.equal(Long.parseLong(row[4], 16), section.size(), what + " size");
            listed.append(i == 0 ? "" : ", ").append(section);
            checks.equal(section.__str__(), section.toString(), what + " text");
            checks.check(section.toString().startsWith(String.format("Section(%-18s 0x%08x ", what,
                                                                     Long.parseLong(row[2], 16))),
                         what + " text " + section);
            Object contents = section.contents();
            checks.check(contents instanceof byte[], what + " contents are bytes");
            byte[] bytes = (byte[]) contents;
            if (row[1].equals("NOBITS")) {
                checks.equal(0, bytes.length, what + " has no bytes in the file");
            } else if (what.equals(".text") || what.equals(".data")) {
                Path dump = folder.resolve(what.substring(1) + ".bin");
                run("mips-linux-gnu-objcopy", "-O", "binary", "-j", what, elf, dump.toString());
                checks.check(Arrays.equals(Files.readAllBytes(dump), bytes),
                             what + " contents as objcopy dumps them");
            }
        }
        checks.equal(listed.append("]").toString(), sections.toString(), "section list text");
        checks.throwsExactly(IndexOutOfBoundsException.class, "SectionList index out of range",
                             () -> sections.item(sections.length()), "section past the end");

        SectionList segments = program.segments();
        String mapping = run("readelf", "-lW", elf).split("Section to Segment mapping:")[1];
        List<String> mapped = new ArrayList<>();
        for (Matcher m = Pattern.compile("(?m)^\\s+(\\d\\d)\\s*(.*)$").matcher(mapping); m.find();) {
            mapped.add(" " + m.group(2).trim() + " ");
        }
        checks.equal((long) mapped.size(), segments.length(), "segment count");
        for (int s = 0; s < segments.length(); ++s) {
            Section segment = segments.item(s);
            checks.check(segment.toString().startsWith("Segment("), "segment text " + segment);
            for (int i = 0; i < sections.length(); ++i) {
                Section section = sections.item(i);
                if ((section.attributes() & 2) == 0 || section.size() == 0) {
                    continue;
                }
                checks.equal(mapped.get(s).contains(" " + section.name() + " "),
                             segment.contains(section), "segment " + s + " holds " + section.name());
            }
        }
        checks.check(segments.contains(segments.item(0)), "a segment is in the segment list");
        checks.check(!sections.contains(segments.item(0)), "a segment is not in the section list");
        checks.throwsExactly(XQscript.ProgramFileError.class, "containing section must be a segment",
                             () -> sections.item(0).contains(sections.item(0)), "section as container");
        checks.throwsExactly(XQscript.ProgramFileError.class,
                             "candidate section must not be a segment",
                             () -> segments.item(0).contains(segments.item(0)), "segment as candidate");
    }

    // nm -S's symbols with a size: name -> {value, size, letter}.
    private static Map<String, String[]> nm(String elf) throws Exception {
        Map<String, String[]> symbols = new HashMap<>();
        for (String line : run("mips-linux-gnu-nm", "-S", elf).split("\n")) {
            String[] f = line.trim().split("\\s+");
            if (f.length == 4) {
                symbols.put(f[3], new String[] {f[0], f[1], f[2]});
            }
        }
        return symbols;
    }

    private static void symbolsAndScopes(ProgramFile program, String elf) throws Exception {
        Map<String, String[]> nm = nm(elf);
        SymbolList globals = program.global_symbols();
        checks.check(globals.length() > 3, "globals listed: " + globals);
        StringBuilder listed = new StringBuilder("[");
        int compared = 0;
        for (int i = 0; i < globals.length(); ++i) {
            Symbol symbol = globals.item(i);
            listed.append(i == 0 ? "" : ", ").append(symbol);
            String[] row = nm.get(symbol.name());
            if (row == null) {
                continue;
            }
            long value = address(row[0]);
            checks.equal(BigInteger.valueOf(value), symbol.value(), symbol.name() + " value");
            checks.equal(Long.parseLong(row[1], 16), symbol.size(), symbol.name() + " size");
            checks.equal(row[2].equalsIgnoreCase("t") ? 7 : 4, symbol.kind(), symbol.name() + " kind");
            checks.equal(symbol, program.symbol_at_address(BigInteger.valueOf(value)),
                         symbol.name() + " at its address");
            SymbolList there = program.symbols_at_address(BigInteger.valueOf(value));
            checks.check(there.contains(symbol) && there.length() >= 2,
                         symbol.name() + " among the symbols at its address: " + there);
            ++compared;
        }
        checks.check(compared > 3, "globals compared with nm: " + compared);
        checks.equal(listed.append("]").toString(), globals.toString(), "global list text");
        checks.throwsExactly(IndexOutOfBoundsException.class, "SymbolList index out of range",
                             () -> globals.item(globals.length()), "symbol past the end");

        // The function demo_tick: its scope at an address inside it, as addr2line -f names it.
        String[] tick = nm.get("demo_tick");
        BigInteger inside = BigInteger.valueOf(address(tick[0]) + 8);
        String named = run("mips-linux-gnu-addr2line", "-f", "-e", elf, "0x" + inside.toString(16))
                .split("\n")[0];
        Scope scope = program.scope_at_address(inside);
        checks.equal(5, scope.kind(), "function scope kind");
        checks.equal(named, scope.symbol().name(), "function of the scope");
        checks.equal(scope, scope.symbol().scope(), "the function's own scope");
        checks.check(scope.toString().startsWith("Scope(Function 'demo_tick'["), scope.toString());
        checks.equal(scope.__repr__(), program.scope_at_address(inside).__repr__(), "scope text");
        Scope file = scope.enclosing_scope();
        checks.equal(3, file.kind(), "the function's enclosing scope is its file's");
        checks.throwsExactly(XQscript.ProgramFileError.class, "scope has no enclosed scopes",
                             () -> scope.enclosed_scopes(), "a function without blocks");
        ScopeList functions = file.enclosed_scopes();
        checks.check(functions.contains(scope), "the file encloses demo_tick: " + functions);
        checks.throwsExactly(XQscript.ProgramFileError.class, "ScopeList index out of range",
                             () -> functions.item(functions.length()), "scope past the end");

        // Its parameter, with gdb's type and the entries' declaration line.
        SymbolList parameters = scope.symbols();
        Symbol round = parameters.item(0);
        checks.equal("round", round.name(), "demo_tick's parameter");
        checks.equal(3, round.kind(), "parameter kind");
        String ptype = run("gdb-multiarch", "-nx", "-batch", "-ex", "ptype demo_tick", elf);
        String parameter = ptype.split("\\(", 2)[1].split("\\)")[0].trim();
        Type type = round.type();
        checks.equal(parameter, type.c_declaration(), "parameter type as ptype");
        checks.equal(parameter + " round", round.c_declaration(), "parameter declaration");
        checks.equal(type, round.type(), "one type, asked twice");
        checks.equal(8, type.kind(), "unsigned int kind");
        checks.equal(0, type.modifiers(), "no qualifiers");
        checks.throwsExactly(XQscript.ProgramFileError.class, "type does not refer to another type",
                             () -> type.referenced_type(), "a basic type refers to none");
        checks.throwsExactly(XQscript.ProgramFileError.class, "type does not define a scope",
                             () -> type.scope(), "a basic type has no scope");
        String info = run("llvm-dwarfdump-14", "--debug-info", elf);
        Matcher declared = Pattern.compile("DW_TAG_formal_parameter\\s+DW_AT_name\\s+"
                                           + "\\(\"round\"\\)\\s+DW_AT_decl_file\\s+"
                                           + "\\(\"([^\"]+)\"\\)\\s+DW_AT_decl_line\\s+"
                                           + "\\((\\d+)\\)")
                .matcher(info);
        checks.check(declared.find(), "round's declaration in llvm-dwarfdump");
        DeclarationCoordinates at = round.declaration_coordinates();
        checks.equal(declared.group(1), at.getFilename(), "round's file");
        checks.equal(Long.parseLong(declared.group(2)), at.getLine(), "round's line");

        // demo_counter by name: the debug information's symbol with its file scope, then nm's.
        SymbolScopeList found = program.lookup_name_in_all_scopes("demo_counter");
        checks.equal(2L, found.length(), "demo_counter found twice: " + found);
        SymbolScope first = found.item(0);
        SymbolScope last = found.item(1);
        checks.equal(BigInteger.valueOf(address(nm.get("demo_counter")[0])),
                     last.symbol().value(), "nm's value of demo_counter");
        checks.check(first.scope().kind() == 3, "demo_counter's scope is its file's");
        checks.check(!first.symbol().equals(last.symbol()), "debug and ELF symbols differ");
        checks.check(found.contains(last.symbol()), "the ELF symbol is listed");
        checks.equal(Type.class, first.symbol().type().getClass(), "a type");
        checks.equal(2, first.symbol().type().modifiers() & 2, "demo_counter is volatile");
        checks.throwsExactly(XQscript.ProgramFileError.class, "symbol has no scope",
                             () -> last.scope(), "an ELF symbol's scope");
        checks.throwsExactly(IndexOutOfBoundsException.class, "SymbolScopeList index out of range",
                             () -> found.item(2), "pair past the end");
        checks.equal(1L, program.lookup_name_in_scope("round", scope).length(), "round in its scope");
        checks.throwsExactly(XQscript.ProgramFileError.class, "No name given",
                             () -> program.lookup_name_in_all_scopes(""), "empty name");
        checks.throwsExactly(XQscript.ProgramFileError.class,
                             "The name \"nothing_here\" could not be found",
                             () -> program.lookup_name_in_all_scopes("nothing_here"), "unknown name");
        checks.throwsExactly(XQscript.ProgramFileError.class,
                             "The name \"nothing_here\" could not be found in given scope",
                             () -> program.lookup_name_in_scope("nothing_here", scope),
                             "unknown name in scope");
        ProgramFile other = XQscript.load_program(elf);
        checks.throwsExactly(XQscript.ProgramFileError.class,
                             "Lookup in scope inconsistent symbol tables",
                             () -> other.lookup_name_in_scope("round", scope), "another file's scope");
    }

    private static void sources(ProgramFile program, String elf) throws Exception {
        String[] tick = nm(elf).get("demo_tick");
        long start = address(tick[0]);
        String place = run("mips-linux-gnu-addr2line", "-e", elf, "0x" + Long.toHexString(start))
                .trim();
        Source source = program.source_at_address(BigInteger.valueOf(start));
        checks.equal(place, source.filename() + ":" + source.line(), "addr2line's line");
        checks.check(source.start_address().longValue() <= start
                     && start < source.end_address().longValue(), "the line's range");
        checks.equal(source.scope(), program.scope_at_address(BigInteger.valueOf(start)),
                     "the line's scope");
        SourceList instances = source.instances();
        for (int i = 0; i < instances.length(); ++i) {
            checks.equal(source.line(), instances.item(i).line(), "an instance of the line");
        }
        checks.throwsExactly(IndexOutOfBoundsException.class, "SourceList index out of range",
                             () -> instances.item(instances.length()), "source past the end");
        checks.throwsExactly(XQscript.ProgramFileError.class, "No source for address 0x00000004",
                             () -> program.source_at_address(BigInteger.valueOf(4)), "no line");
        SourceFileList files = program.source_files();
        checks.check(files.contains(source.filename()), "the line's file is listed: " + files);
        checks.check(program.source_files(false).length() >= files.length(), "every file");
        checks.throwsExactly(IndexOutOfBoundsException.class, "SourceFileList index out of range",
                             () -> files.item(files.length()), "file past the end");
    }

    public static void main(String[] arguments) throws Exception {
        String elf = Path.of(System.getProperty("xq.board.programs"), "mips_board_demo_debug_be.elf")
                .toString();
        ProgramFile program = XQscript.load_program(elf);
        Path folder = Files.createTempDirectory("views");
        try {
            sections(program, elf, folder);
            symbolsAndScopes(program, elf);
            sources(program, elf);
        } finally {
            for (Path p : Files.list(folder).toList()) {
                Files.delete(p);
            }
            Files.delete(folder);
        }
        checks.finish();
    }
}
