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

// Sources of a program file from Java, on the board's demo built with debug information:
// Source, SourceList and SourceFileList against addr2line (the line at demo_tick's address, its
// instances, its file among the source files), and the error texts and exception classes of
// each.
public class XQSourceViewsTest extends ViewOracles {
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
        String elf = debugDemo();
        ProgramFile program = XQscript.load_program(elf);
        sources(program, elf);
        checks.finish();
    }
}
