import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// The script object from Java: one handler behind every CreateXQ, its version and name, and a
// library failure as "ClassName : message".
public class XQObjectTest {
    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ first = XQscript.CreateXQ();
        XQ second = XQscript.CreateXQ(5);
        checks.equal("8.6.5", first.GetVersion(), "version");
        checks.equal("RE-dadozi", second.GetName(), "name");
        second.delete();
        checks.equal("8.6.5", first.GetVersion(), "version after deleting the other object");
        first.Disconnect();
        XQscript.SetThreadName("java main");

        // Declared from another thread, the main thread's calls fail with the class in the text.
        Thread declarer = new Thread(() -> XQscript.SetCallingThread(new String[0]));
        declarer.start();
        declarer.join();
        checks.throwsExactly(XQscript.ThreadInvalidError.class,
                "XQscript or XQtinyscript was called from the wrong system "
                        + "thread.\n\n    This exception will only be called when thread checking "
                        + "has been enabled.",
                first::GetVersion, "call from an undeclared thread");
        checks.finish();
    }
}
