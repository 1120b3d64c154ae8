import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's probe configuration, setting items and teams from Java over XQ-sim serving the simulated
// board, with the deliverable library: the probe's items are listed, read and written, a
// probe without a JTAG clock refuses clock requests, and a team of the board's two cores is
// created, listed and deleted.
public class XQBoardSettingsTest {
    private static final long[] IDCODES = {0x1A5C124FL, 0x2B6D224FL};

    private static void settings(JavaChecks checks, XQ xq, String identifier) {
        Object[] names = (Object[]) xq.GetXQSettingList();
        Object[] config = (Object[]) xq.GetProbeConfig();
        checks.equal(names.length, config.length, "one pair per item");
        for (int i = 0; i < names.length; ++i) {
            checks.equal(names[i], ((Object[]) config[i])[0], "item name " + i);
        }
        xq.WriteXQSetting("Log Level", 9);
        Object[] read = (Object[]) xq.ReadXQSetting("LOG LEVEL");
        checks.equal("9", String.valueOf(read[0]), "written value");
        checks.equal("4", String.valueOf(read[1]), "item width");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Probe has no config item nothing in parameter 'Name'",
                () -> xq.ReadXQSetting("nothing"), "unknown item");
        checks.throwsExactly(XQscript.Error.class,
                "Can't set JTAG Clock on " + identifier, () -> xq.SetJTAGClock(1000.0),
                "clock of a probe without one");
    }

    private static void teams(JavaChecks checks, XQ xq, String identifier) {
        String[] targets = {identifier + " s0c0t0", identifier + " s1c0t0"};
        checks.equal(0, ((Object[]) xq.ListTeams()).length, "no teams");
        String name = xq.CreateTeam(targets);
        checks.check(name.matches("team\\d+"), "team name " + name);
        // A mapping reaches Java as an array of [key, value] pairs.
        Object[] teams = (Object[]) xq.ListTeams();
        checks.equal(1, teams.length, "one team");
        checks.equal(name, ((Object[]) teams[0])[0], "its name");
        checks.equal(targets, ((Object[]) teams[0])[1], "its members");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Badly formatted team id: team4294967296 in parameter 'team_id'",
                () -> {
                    xq.DeleteTeam("team4294967296");
                    return null;
                },
                "digits beyond 32 bits");
        checks.equal(1, ((Object[]) xq.ListTeams()).length, "the team stays");
        xq.DeleteTeam(name);
        checks.equal(0, ((Object[]) xq.ListTeams()).length, "deleted");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext settings-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            checks.equal(2, ((Object[]) xq.AddTarget(identifier)).length, "scanned");
            settings(checks, xq, identifier);
            teams(checks, xq, identifier);
            xq.Disconnect();
        });
        checks.finish();
    }
}
