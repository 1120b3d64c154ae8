import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.List;

// The type of an element from Java over JNI, at the stop line of the typedef-elements fixture
// (testing/expr_fixtures/typedef_elements_fixture.c, big-endian, DWARF 4, -O2; the system
// property xq.typedef.elements.elf names its board ELF) on XQ-sim serving the board's core:
// FrameEvaluateSymbol gives an element of an array of typedef'd elements, and the target of a
// pointer to a typedef'd type, that typedef name, with the value the source gives it there (the
// python3 test compares every build of the fixture with gdb on qemu-user): an element of a
// typedef'd array in a union in an array of structures, of a typedef'd 64-bit array, of an array
// of typedef'd structures and a member of it, and a parameter that points to a typedef'd type,
// subscripted. An aggregate has no value of its own: its type alone is compared.
public class XQBoardTypedefElementsTest {
    private static final String[][] TYPED = {
        {"g_shapes[0].u.raw[0]", "uint8_t", "17"},
        {"s_area_cache[2]", "int64_t", "-1099511627777"},
        {"pts[2].y", "coord_t", "6"},
        {"cache[n]", "int64_t", "1099511627776"},
        {"bytes[n]", "uint8_t", "226"},
        {"pts[2]", "point_t", null},
        {"p[1]", "const point_t", null},
    };

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = System.getProperty("xq.typedef.elements.elf");
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext typedef-elements-java-" + ProcessHandle.current().pid();
        String tap = "mips32,endian=big,idcode=0x8a5c124f,elf=" + elf + ",ram=65536";
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            int stop = ExprFixtures.stopLine(System.getProperty("xq.typedef.elements.source"));
            checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf,
                    "typedef_elements_fixture.c:" + stop), "run to the stop");
            for (String[] row : TYPED) {
                Object[] answer = (Object[]) xq.FrameEvaluateSymbol(0, row[0]);
                checks.equal(row[1], ((Object[]) answer[0])[0].toString(), row[0] + " type");
                if (row[2] != null) {
                    checks.equal(Long.parseLong(row[2]), ((Number) answer[1]).longValue(), row[0]);
                }
            }
            xq.Disconnect();
        });
        checks.finish();
    }
}
