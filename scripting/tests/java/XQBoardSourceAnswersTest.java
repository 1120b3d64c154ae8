import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.List;

// Source-level answers at the stop line of the scene fixture (testing/expr_fixtures/
// scene_fixture.c, big-endian, DWARF 4, -O2, 32-bit FPU registers; the system property
// xq.scene.elf names its board ELF) from Java over JNI, on XQ-sim serving the board's FPU core:
// FrameEvaluateSymbol gives each row the type text its declaration writes (typedef names kept)
// and the value the source computes there, as gdb prints them (the python3 table compares every
// fixture with gdb on qemu-user): typedef'd locals, a member of a structure in register pieces,
// externs this unit declares or does not declare that the other unit defines, a double in a pair
// of FPU registers, a float in one, and sizeof of variables -O2 leaves without a location.
public class XQBoardSourceAnswersTest {
    private static final String[][] TYPED = {
        {"mask", "word_t", "16"},
        {"total", "wide_t", "1000000007"},
        {"bb.lo.x", "coord_t", "-9"},
        {"bb.hi.y", "coord_t", "15"},
        {"g_status", "word_t", "1515847681"},
        {"g_shapes[idx[1]].kind", "tiny_t", "1"},
        {"sizeof(*m)", "int", "24"},
        {"sizeof(s_area_cache)", "int", "32"},
    };

    private static Object[] evaluated(XQ xq, String text) {
        return (Object[]) xq.FrameEvaluateSymbol(0, text);
    }

    private static String typeText(Object[] answer) {
        return ((Object[]) answer[0])[0].toString();
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = System.getProperty("xq.scene.elf");
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext scene-java-" + ProcessHandle.current().pid();
        String tap = "mips32,endian=big,idcode=0x8a5c124f,elf=" + elf + ",ram=65536,profile=24Kf";
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            int stop = ExprFixtures.stopLine(System.getProperty("xq.scene.source"));
            checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf,
                    "scene_fixture.c:" + stop), "run to the stop");
            for (String[] row : TYPED) {
                Object[] answer = evaluated(xq, row[0]);
                checks.equal(row[1], typeText(answer), row[0] + " type");
                checks.equal(Long.parseLong(row[2]), ((Number) answer[1]).longValue(), row[0]);
            }
            Object[] area = evaluated(xq, "g_area");
            checks.equal("area_fn", typeText(area), "g_area type");
            Object[] weighed = evaluated(xq, "weighed");
            checks.equal("double", typeText(weighed), "weighed type");
            checks.equal(1099511627776.25, ((Number) weighed[1]).doubleValue(), "weighed");
            Object[] half = evaluated(xq, "half");
            checks.equal("float", typeText(half), "half type");
            checks.equal(1.75, ((Number) half[1]).doubleValue(), "half");
            xq.Disconnect();
        });
        checks.finish();
    }
}
