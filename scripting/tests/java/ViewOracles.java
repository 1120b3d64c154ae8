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

// The Debian tools the Java tests of the program-file views read the same files with, and the
// program they read: the board's demo built with debug information. The tests derive from it.
class ViewOracles {
    static final JavaChecks checks = new JavaChecks();

    protected ViewOracles() {}

    static String debugDemo() {
        return Path.of(System.getProperty("xq.board.programs"), "mips_board_demo_debug_be.elf")
                .toString();
    }

    static String run(String... command) throws IOException, InterruptedException {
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
    static long address(String digits) {
        return Long.parseUnsignedLong(digits, 16) & 0xFFFFFFFFL;
    }

    // readelf -SW's name, address and size of each section after the null one.
    static List<String[]> readelfSections(String elf) throws Exception {
        List<String[]> rows = new ArrayList<>();
        Matcher m = Pattern.compile("(?m)^\\s*\\[\\s*([1-9]\\d*)\\]\\s+(\\S+)\\s+(\\S+)\\s+([0-9a-f]+)"
                                    + "\\s+([0-9a-f]+)\\s+([0-9a-f]+)")
                .matcher(run("readelf", "-SW", elf));
        while (m.find()) {
            rows.add(new String[] {m.group(2), m.group(3), m.group(4), m.group(5), m.group(6)});
        }
        return rows;
    }

    // nm -S's symbols with a size: name -> {value, size, letter}.
    static Map<String, String[]> nm(String elf) throws Exception {
        Map<String, String[]> symbols = new HashMap<>();
        for (String line : run("mips-linux-gnu-nm", "-S", elf).split("\n")) {
            String[] f = line.trim().split("\\s+");
            if (f.length == 4) {
                symbols.put(f[3], new String[] {f[0], f[1], f[2]});
            }
        }
        return symbols;
    }
}
