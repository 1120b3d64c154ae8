import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's file-server paths from Java on a demonstration target: host paths under a root, the
// refusal of a path that leaves it and of a directory that cannot serve, and the search paths.
public class XQFileServerPathsTest {
    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        xq.AddTarget("demo ARM board");
        xq.UseTargetSpecificFileServer(false);
        xq.SetFileServerRoot("\\srv\\files", "/sub");
        checks.equal("/srv/files", xq.GetFileServerRoot(), "root with forward slashes");
        checks.equal("/srv/files/sub/a/b", xq.MakeFileServerPath("a/./b"), "host path");
        checks.equal("/srv/files/a", xq.MakeFileServerPath("../a"), "host path up");
        checks.throwsStarting(XQscript.Error.class,
                "FileServerError : Path '/../x' attempts to access files outside "
                        + "of the FileServer root '/srv/files' : errno = 2 : ",
                () -> xq.MakeFileServerPath("../../x"), "leaving the root");
        checks.throwsExactly(XQscript.Error.class,
                "CWD('rel') is not an absolute path but Root('') is empty",
                () -> {
                    xq.SetFileServerPath("rel");
                    return null;
                }, "relative directory without root");
        xq.SetFileServerRoot("", "/", true);
        checks.equal("/", xq.GetFileServerPath(), "shared record at the top");
        xq.SetSharedLibraryPath(new String[] {"/lib", "/usr/lib"}, true);
        checks.equal(new String[] {"/lib", "/usr/lib"}, xq.GetSharedLibraryPath(),
                "search paths");
        xq.SetSharedLibraryPath(new String[0], true);
        xq.RemoveTarget("demo ARM board");
        checks.finish();
    }
}
