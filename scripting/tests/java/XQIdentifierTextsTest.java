import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;

// Texts that name targets, and a description read from the core, from Java over XQ-sim serving
// the simulated board (two cores, running no program): every level of identifier the
// library prints (thread, core, SoC, probe) reads back as the same identifier, as a target and
// inside a breakpoint name, and a text of no identifier is refused as such; a team given one
// text has that one member, read back with ListTeams; and a new XQtiny asked to refresh its
// first description reports the floating-point enable that another object has just written.
public class XQIdentifierTextsTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final long[] IDCODES = {0x1A5C124FL, 0x2B6D224FL};
    private static final String THREAD = "s0c0t0";
    // Free words of the board's RAM, far above the demo program.
    private static final long SCRATCH = 0x80800000L;
    private static final int SOFTWARE_BREAKPOINT = 5;
    // Status.CU1 enables the floating-point unit.
    private static final long CU1 = 1L << 29;
    // The PRId of the board's default core.
    private static final long PRID = 0x00019300L;

    private interface Call {
        void run(String text);
    }

    private static JavaChecks.Action calling(Call call, String text) {
        return () -> {
            call.run(text);
            return null;
        };
    }

    // The action returns the value given; a failure is reported, not carried on.
    private static void returns(Object expected, JavaChecks.Action action, String what) {
        try {
            checks.equal(expected, action.run(), what);
        } catch (Exception thrown) {
            checks.check(false, what + ": " + JavaChecks.describe(thrown));
        }
    }

    private static Object property(Object info, String name) {
        Object found = null;
        int seen = 0;
        for (Object entry : (Object[]) info) {
            Object[] pair = (Object[]) entry;
            if (name.equals(pair[0])) {
                found = pair[1];
                ++seen;
            }
        }
        checks.equal(1, seen, "entries named " + name);
        return found;
    }

    private static long word(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    private static void threadBreakpoints(XQ xq, String thread) {
        xq.SelectTarget(thread);
        xq.Stop();
        checks.equal(false, xq.IsRunning(), "halted");
        // No breakpoint 1 yet: nothing to report, nothing to clear.
        checks.equal("", xq.GetLastBreakpointError(thread + "b1"), "no breakpoint yet");
        checks.throwsExactly(XQscript.BreakpointError.class, "Failed to clear breakpoint",
                             calling(xq::ClearBreakpoint, thread + "b1"), "nothing to clear");
        // The name the library gives a breakpoint reads back as that breakpoint.
        String made = xq.CreateBreakpoint(SOFTWARE_BREAKPOINT, SCRATCH);
        checks.equal(thread + "b1", made, "breakpoint name");
        checks.equal("", xq.GetLastBreakpointError(made), "its last error");
        xq.ClearBreakpoint(made);
        checks.throwsExactly(XQscript.BreakpointError.class, "Failed to clear breakpoint",
                             calling(xq::ClearBreakpoint, made), "cleared by its name");
    }

    private static void coreTexts(XQ xq, String probe) {
        // The core is no script target: the refusal quotes the identifier the text read as,
        // which is the text itself.
        Call[] calls = {xq::GetLastBreakpointError, xq::ClearBreakpoint, xq::ResetBreakpoint};
        String[] names = {"GetLastBreakpointError", "ClearBreakpoint", "ResetBreakpoint"};
        for (String level : new String[] {"s0c0t-2", "s0c0t-1", "s0c0t-2sw0", "s0c0t-1tc0sw3"}) {
            String text = probe + level;
            for (int i = 0; i < calls.length; ++i) {
                checks.throwsExactly(XQscript.TargetInvalid.class,
                                     "Invalid Target Identifier: " + text,
                                     calling(calls[i], text + "b1"), names[i] + " " + level);
            }
            checks.throwsExactly(XQscript.TargetInvalid.class, "Invalid Target",
                                 calling(xq::SelectTarget, text), "SelectTarget " + level);
        }
    }

    private static void socAndProbeTexts(XQ xq, String probe) {
        // Without a core they hold no threads and so no breakpoints: their names read, and name
        // no breakpoint.
        for (String level : new String[] {"s0c-1t-2", "s-1c-1t-2", "s-1c-1t-1",
                                          "s-2147483648c-1t-2"}) {
            String text = probe + level;
            returns("", () -> xq.GetLastBreakpointError(text + "b1"), "last error " + level);
            checks.throwsExactly(XQscript.BreakpointError.class, "Failed to clear breakpoint",
                                 calling(xq::ClearBreakpoint, text + "b1"), "clear " + level);
            checks.throwsExactly(XQscript.TargetInvalid.class, "Invalid Target",
                                 calling(xq::SelectTarget, text), "SelectTarget " + level);
        }
    }

    private static void refusedTexts(XQ xq, String probe) {
        for (String level : new String[] {"s0c0t-3", "s0c0t--1", "s0c0t0tc-1", "s+0c0t0",
                                          "s0c0t-", "s-2147483649c0t0"}) {
            String text = probe + level;
            checks.throwsExactly(XQscript.InvalidArgError.class,
                                 "Badly formatted breakpoint identifier: " + text
                                         + "b1 in parameter 'BreakID'",
                                 calling(xq::GetLastBreakpointError, text + "b1"),
                                 "breakpoint name " + level);
            checks.throwsExactly(XQscript.TargetInvalid.class,
                                 "Badly formatted thread identifier : " + text,
                                 calling(xq::SelectTarget, text), "target " + level);
        }
    }

    // A mapping reaches Java as an array of [key, value] pairs.
    private static void teamsAre(XQ xq, Object[][] expected, String what) {
        Object[] teams = (Object[]) xq.ListTeams();
        checks.equal(expected.length, teams.length, what + ": team count");
        for (int i = 0; i < Math.min(expected.length, teams.length); ++i) {
            Object[] pair = (Object[]) teams[i];
            checks.equal(expected[i][0], pair[0], what + ": name " + i);
            checks.equal(expected[i][1], pair[1], what + ": members " + i);
        }
    }

    private static void teams(XQ xq, String[] targets) {
        teamsAre(xq, new Object[][] {}, "no teams");
        String pair = xq.CreateTeam(targets);
        teamsAre(xq, new Object[][] {{pair, targets}}, "a team of two");
        xq.DeleteTeam("all");
        teamsAre(xq, new Object[][] {}, "all deleted");
        // A text names one member, not one member per character.
        for (String member : targets) {
            String lone;
            try {
                lone = xq.CreateTeam(member);
            } catch (RuntimeException thrown) {
                checks.check(false, "a team of " + member + ": " + JavaChecks.describe(thrown));
                continue;
            }
            checks.check(lone.matches("team\\d+"), "team name " + lone);
            teamsAre(xq, new Object[][] {{lone, new String[] {member}}}, "a team of " + member);
            xq.DeleteTeam(lone);
            teamsAre(xq, new Object[][] {}, "deleted " + lone);
        }
        String unknown = targets[0].replace(THREAD, "s7c0t0");
        checks.throwsExactly(XQscript.TargetInvalid.class, "Invalid Target",
                             () -> xq.CreateTeam(unknown), "a text naming no target");
        teamsAre(xq, new Object[][] {}, "no team of an unknown target");
    }

    private static void refreshedDescriptions(String identifier) {
        // Another object sets and clears Status.CU1; each new object asked to refresh its first
        // description reports the core as it is then.
        XQtiny writer = new XQtiny(identifier);
        try {
            writer.Stop();
            long status = word(writer.ReadRegister("status"));
            try {
                for (boolean enabled : new boolean[] {true, false, true}) {
                    long written = enabled ? status | CU1 : status & ~CU1;
                    writer.WriteRegister("status", written);
                    XQtiny reader = new XQtiny(identifier);
                    try {
                        Object info = reader.CpuInfo(true);
                        String what = "Status.CU1 " + (enabled ? "set" : "clear");
                        checks.equal(enabled, property(info, "fpu_enabled"),
                                     what + ": fpu_enabled");
                        checks.equal(PRID, word(property(info, "prid")), what + ": prid");
                        checks.equal(written & CU1, word(reader.ReadRegister("status")) & CU1,
                                     what + ": read back");
                    } finally {
                        reader.delete();
                    }
                }
            } finally {
                writer.WriteRegister("status", status);
            }
        } finally {
            writer.delete();
        }
    }

    public static void main(String[] args) throws Exception {
        String identifier = "XQ-ext identifiers-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            refreshedDescriptions(identifier);
            XQ xq = XQscript.CreateXQ();
            try {
                // The board's RAM is writable, and so takes software breakpoints.
                xq.EnableAllMemory(identifier);
                Object[] added = (Object[]) xq.AddTarget(identifier);
                String[] targets = {identifier + " " + THREAD, identifier + " s1c0t0"};
                checks.equal(targets.length, added.length, "targets of the board");
                for (int i = 0; i < Math.min(targets.length, added.length); ++i) {
                    checks.equal(targets[i], added[i], "target " + i);
                }
                String probe = identifier + " ";
                teams(xq, targets);
                threadBreakpoints(xq, targets[0]);
                coreTexts(xq, probe);
                socAndProbeTexts(xq, probe);
                refusedTexts(xq, probe);
            } finally {
                xq.Disconnect();
            }
        });
        checks.finish();
    }
}
