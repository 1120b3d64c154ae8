import com.marlstone.XQscript.XQscript;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

// Loading the JNI library builds the access facade; the JVM's exit destroys it cleanly. A child
// JVM loads the library and exits with a chosen status, which must arrive unchanged and without
// a word on standard error.
public class FacadeLifetimeTest {
    public static void main(String[] args) throws Exception {
        if (args.length == 1) {
            // The child: load, call, exit with the status asked for.
            XQscript.ModuleVersion();
            if (!args[0].equals("return")) {
                System.exit(Integer.parseInt(args[0]));
            }
            return;
        }
        String[][] cases = {{"return", "0"}, {"0", "0"}, {"5", "5"}};
        for (String[] c : cases) {
            List<String> command = new ArrayList<>();
            command.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
            command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
            command.add("-cp");
            command.add(System.getProperty("java.class.path"));
            command.add("FacadeLifetimeTest");
            command.add(c[0]);
            Process child = new ProcessBuilder(command).start();
            child.getOutputStream().close();
            String errors = readAll(child.getErrorStream());
            readAll(child.getInputStream());
            int status = child.waitFor();
            if (status != Integer.parseInt(c[1]) || !errors.isEmpty()) {
                System.err.println("case " + c[0] + ": status " + status + ", stderr: " + errors);
                System.exit(1);
            }
        }
        System.out.println("facade built and destroyed in " + cases.length + " JVMs");
    }

    private static String readAll(InputStream in) throws Exception {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = in.read(buffer)) > 0; ) {
            out.write(buffer, 0, n);
        }
        return out.toString("UTF-8");
    }
}
