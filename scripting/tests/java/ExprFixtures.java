import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

// The expression fixtures of the build tree, as the system properties xq.expr.fixtures (the
// manifest: "<name> <order> <dwarf> <opt> <board ELF> <Linux program>" a line) and
// xq.expr.source (the fixture's source) name them.
final class ExprFixtures {
    private ExprFixtures() {}

    interface BoardFixture {
        void run(String name, String order, String elf) throws Exception;
    }

    // Runs the check on the board build of each byte order built with DWARF 4 and -O0; answers
    // how many there were.
    static int eachDwarf4O0(BoardFixture check) throws Exception {
        int ran = 0;
        for (String fixture : Files.readAllLines(Path.of(System.getProperty("xq.expr.fixtures")),
                     StandardCharsets.UTF_8)) {
            String[] f = fixture.split(" ");
            if (f[2].equals("4") && f[3].equals("O0")) {
                check.run(f[0], f[1], f[4]);
                ++ran;
            }
        }
        return ran;
    }

    // The number of the fixture source's line marked "line:stop"; 0 when none is.
    static int stopLine() throws Exception {
        return stopLine(System.getProperty("xq.expr.source"));
    }

    // The same of another fixture source.
    static int stopLine(String source) throws Exception {
        List<String> lines = Files.readAllLines(Path.of(source), StandardCharsets.UTF_8);
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.get(i).contains("line:stop ")) {
                return i + 1;
            }
        }
        return 0;
    }
}
