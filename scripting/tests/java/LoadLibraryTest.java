import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQscriptJNI;

// The JNI library behind XQscriptJNI loads into a JVM and answers a call.
public class LoadLibraryTest {
    public static void main(String[] args) {
        String version = XQscript.ModuleVersion();
        if (version == null || !version.matches("\\d+\\.\\d+\\.\\d+")) {
            System.err.println("unexpected version: " + version);
            System.exit(1);
        }
        // Call the native layer directly too, as a script host would.
        if (!version.equals(XQscriptJNI.ModuleVersion())) {
            System.err.println("proxy and JNI class disagree");
            System.exit(1);
        }
        System.out.println("XQscriptJNI loaded, version " + version);
    }
}
