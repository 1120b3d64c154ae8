import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.List;

// Source-level answers at the stop line of two fixtures from Java over JNI, on XQ-sim serving the
// board's core: FrameEvaluateSymbol gives each row the type text its declaration writes (typedef
// names kept) and the value the source computes there, as gdb prints them (the python3 tables
// compare every build of each fixture with gdb on qemu-user).
// - The scene fixture (testing/expr_fixtures/scene_fixture.c, big-endian, DWARF 4, -O2, 32-bit
//   FPU registers, on the board's FPU core; the system property xq.scene.elf names its board
//   ELF): typedef'd locals, a member of a structure in register pieces, externs this unit
//   declares or does not declare that the other unit defines, a double in a pair of FPU
//   registers, a float in one, and sizeof of variables -O2 leaves without a location.
// - The typedef-elements fixture (typedef_elements_fixture.c, big-endian, DWARF 4, -O2;
//   xq.typedef.elements.elf): elements of arrays of typedef'd elements and targets of pointers to
//   typedef'd types keep the typedef name: an element of a typedef'd array in a union in an array
//   of structures, of a typedef'd 64-bit array, of an array of typedef'd structures (an aggregate,
//   its type alone) and a member of one, and a parameter pointing to a typedef'd type,
//   subscripted.
public class XQBoardSourceAnswersTest {
    private static final String[][] SCENE = {
        {"mask", "word_t", "16"},
        {"total", "wide_t", "1000000007"},
        {"bb.lo.x", "coord_t", "-9"},
        {"bb.hi.y", "coord_t", "15"},
        {"g_status", "word_t", "1515847681"},
        {"g_shapes[idx[1]].kind", "tiny_t", "1"},
        {"sizeof(*m)", "int", "24"},
        {"sizeof(s_area_cache)", "int", "32"},
    };
    private static final String[][] TYPEDEF_ELEMENTS = {
        {"g_shapes[0].u.raw[0]", "uint8_t", "17"},
        {"s_area_cache[2]", "int64_t", "-1099511627777"},
        {"pts[2]", "point_t", null},
        {"pts[2].y", "coord_t", "6"},
        {"p[1]", "const point_t", null},
        {"cache[n]", "int64_t", "1099511627776"},
        {"bytes[n]", "uint8_t", "226"},
    };

    interface AtStop {
        void run(XQ xq) throws Exception;
    }

    private static Object[] evaluated(XQ xq, String text) {
        return (Object[]) xq.FrameEvaluateSymbol(0, text);
    }

    private static String typeText(Object[] answer) {
        return ((Object[]) answer[0])[0].toString();
    }

    // Runs the fixture's board ELF (the system property <property>.elf) on a board of the tap
    // items to the stop line of its source (<property>.source), checks each row's type text and
    // its value (none for an aggregate), then the rest.
    private static void checkAtStop(JavaChecks checks, String property, String source,
            String items, String[][] rows, AtStop rest) throws Exception {
        String elf = System.getProperty(property + ".elf");
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext " + source.substring(0, source.indexOf('.')) + "-java-"
                + ProcessHandle.current().pid();
        String tap = "mips32,endian=big,idcode=0x8a5c124f,elf=" + elf + ",ram=65536" + items;
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            int stop = ExprFixtures.stopLine(System.getProperty(property + ".source"));
            checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf,
                    source + ":" + stop), "run to the stop of " + source);
            for (String[] row : rows) {
                Object[] answer = evaluated(xq, row[0]);
                checks.equal(row[1], typeText(answer), row[0] + " type");
                if (row[2] != null) {
                    checks.equal(Long.parseLong(row[2]), ((Number) answer[1]).longValue(), row[0]);
                }
            }
            rest.run(xq);
            xq.Disconnect();
        });
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        checkAtStop(checks, "xq.scene", "scene_fixture.c", ",profile=24Kf", SCENE, xq -> {
            Object[] area = evaluated(xq, "g_area");
            checks.equal("area_fn", typeText(area), "g_area type");
            Object[] weighed = evaluated(xq, "weighed");
            checks.equal("double", typeText(weighed), "weighed type");
            checks.equal(1099511627776.25, ((Number) weighed[1]).doubleValue(), "weighed");
            Object[] half = evaluated(xq, "half");
            checks.equal("float", typeText(half), "half type");
            checks.equal(1.75, ((Number) half[1]).doubleValue(), "half");
        });
        checkAtStop(checks, "xq.typedef.elements", "typedef_elements_fixture.c", "",
                TYPEDEF_ELEMENTS, xq -> { });
        checks.finish();
    }
}
