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

// Sections and segments of a program file from Java, on the board's demo built with debug
// information: Section and SectionList against readelf -S and -l (names, addresses, sizes, the
// texts), contents against objcopy's dump (none for a section without bytes in the file),
// containment against readelf's section-to-segment mapping, and the error texts and exception
// classes of each.
public class XQSectionViewsTest extends ViewOracles {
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

    public static void main(String[] arguments) throws Exception {
        String elf = debugDemo();
        ProgramFile program = XQscript.load_program(elf);
        Path folder = Files.createTempDirectory("views");
        try {
            sections(program, elf, folder);
        } finally {
            for (Path p : Files.list(folder).toList()) {
                Files.delete(p);
            }
            Files.delete(folder);
        }
        checks.finish();
    }
}
