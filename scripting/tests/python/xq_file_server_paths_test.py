"""XQ's file-server and shared-library path operations from python3 on a demonstration target:
roots, current directories and the host paths they give, the refusals of directories that
cannot serve with the root, per-target and shared records, and the search paths."""
import errno
import os
import random
import unittest

import XQscript

TARGET = "demo ARM board"
OUTSIDE = "' attempts to access files outside of the FileServer root '"


class Writer:
    def __init__(self):
        self.texts = []

    def write(self, text):
        self.texts.append(text)


def message_of(error):
    return str(error).split(" in parameter '")[0]


class XQFileServerPathsTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.target = self.xq.AddTarget(TARGET)[0]
        # Every test starts from the shared record with no root at "/".
        self.xq.UseTargetSpecificFileServer(False)
        self.xq.UseTargetSpecificSharedLibraryPaths(False)
        self.xq.SetFileServerRoot("", "/", True)
        self.xq.SetSharedLibraryPath([], True)

    def tearDown(self):
        self.xq.SetFileServerRoot("", "/", True)
        self.xq.SetSharedLibraryPath([], True)
        self.xq.Disconnect()
        self.xq.RemoveTarget(TARGET)

    def test_host_paths_of_roots_directories_and_paths(self):
        xq = self.xq
        cases = [
            # root, directory, target path, host path
            ("", "/", "", "/"),
            ("", "/", "a/b.txt", "/a/b.txt"),
            ("", "/home/user", "../data/./x.bin", "/home/data/x.bin"),
            ("", "\\home\\user", "f", "/home/user/f"),
            ("", "C:/work", "f", "C:/work/f"),
            ("/srv/files", "/", "a/b", "/srv/files/a/b"),
            ("/srv/files", "/sub", "../a", "/srv/files/a"),
            ("\\srv\\files", "/sub", "f", "/srv/files/sub/f"),
            # A directory without a leading separator is placed under the root all the same.
            ("/srv/files", "sub", "f", "/srv/files/sub/f"),
        ]
        for root, directory, path, host in cases:
            with self.subTest(root=root, directory=directory, path=path):
                xq.SetFileServerRoot(root, directory)
                self.assertEqual(xq.GetFileServerRoot(), root.replace("\\", "/"))
                self.assertEqual(xq.MakeFileServerPath(path), host)
                self.assertEqual(xq.MakeFileServerPath(path, True), host)

    def test_paths_that_leave_the_root_are_refused(self):
        xq = self.xq
        xq.SetFileServerRoot("/srv/files", "/a")
        # The message names the joined path, normalised: a drive path stands alone.
        for path, shown in (("../../etc/passwd", "/../etc/passwd"), ("C:/windows", "C:/windows"),
                            ("x/dev1:/y", "/a/x/dev1:/y"), ("//host/share", "//host/share")):
            with self.subTest(path=path):
                with self.assertRaises(XQscript.Error) as caught:
                    xq.MakeFileServerPath(path)
                self.assertEqual(message_of(caught.exception),
                                 "FileServerError : Path '" + shown + OUTSIDE + "/srv/files"
                                 "' : errno = 2 : " + os.strerror(errno.ENOENT))
        # The same climbing path is served without a root.
        xq.SetFileServerPath("/a")
        self.assertEqual(xq.MakeFileServerPath("../../etc/passwd"), "/../etc/passwd")

    def test_relative_directory_below_the_root(self):
        xq = self.xq
        xq.SetFileServerRoot("/srv/fs", "dir")
        self.assertEqual(xq.GetFileServerPath(), "dir")
        self.assertEqual(xq.MakeFileServerPath("a/./b/../c"), "/srv/fs/dir/a/c")
        self.assertEqual(xq.MakeFileServerPath(""), "/srv/fs/dir")
        # "dir" and the first ".." fold away; the second leaves the root.
        with self.assertRaises(XQscript.Error) as caught:
            xq.MakeFileServerPath("../../x")
        self.assertEqual(message_of(caught.exception),
                         "FileServerError : Path '../x" + OUTSIDE + "/srv/fs' : errno = 2 : " +
                         os.strerror(errno.ENOENT))

    def test_random_paths_never_leave_the_root(self):
        xq = self.xq
        root = "/srv/fs"
        pieces = ["..", ".", "a", "bc", "\\", "/", ":", "C:", "..\\", "d:e", "x.", "..."]
        generator = random.Random(20270101)
        served = refused = 0
        for _ in range(600):
            directory = "/" + "/".join(generator.choice(["a", "b", "..", "."])
                                       for _ in range(generator.randrange(3)))
            path = "".join(generator.choice(pieces) + generator.choice(["", "/"])
                           for _ in range(generator.randrange(7)))
            xq.SetFileServerRoot(root, directory)
            try:
                host = xq.MakeFileServerPath(path)
            except XQscript.Error as error:
                refused += 1
                self.assertIn(OUTSIDE + root + "' : errno = 2 : ", message_of(error))
                continue
            served += 1
            normal = os.path.normpath(host)
            self.assertTrue(normal == root or normal.startswith(root + "/"),
                            (directory, path, host))
            self.assertNotIn(":", normal[len(root):], (directory, path, host))
        self.assertGreater(served, 50)
        self.assertGreater(refused, 50)

    def test_directories_that_cannot_serve(self):
        xq = self.xq
        cases = [
            ("", "relative/dir", "CWD('relative/dir') is not an absolute path but Root('') is "
             "empty"),
            ("/r", "//server/share", "CWD('//server/share')  has a UNC specification but "
             "Root('/r') is not empty"),
            ("/r", "C:/work", "CWD('C:/work') has a drive specification but Root('/r') is not "
             "empty"),
            ("/r", "dev1:x", "CWD('dev1:x') has a device specification but Root('/r') is not "
             "empty"),
        ]
        for root, directory, message in cases:
            with self.subTest(directory=directory):
                with self.assertRaises(XQscript.Error) as caught:
                    xq.SetFileServerRoot(root, directory)
                self.assertEqual(message_of(caught.exception), message)
                # The root stays stored, the directory is left empty.
                self.assertEqual(xq.GetFileServerRoot(), root)
                self.assertEqual(xq.GetFileServerRoot(True), root)
        with self.assertRaises(XQscript.Error):
            xq.SetFileServerPath("relative")
        self.assertEqual(xq.GetFileServerRoot(), "")

    def test_root_without_directory_serves_from_its_top(self):
        xq = self.xq
        xq.SetFileServerRoot("/srv/files")
        self.assertEqual(xq.GetFileServerPath(), "/")
        self.assertEqual(xq.MakeFileServerPath("f"), "/srv/files/f")
        xq.SetFileServerPath("/home/x")
        self.assertEqual(xq.GetFileServerRoot(), "")
        self.assertEqual(xq.GetFileServerPath(), "/home/x")

    def test_target_records_and_the_shared_one(self):
        xq = self.xq
        self.assertFalse(xq.IsUsingTargetSpecificFileServer())
        self.assertFalse(xq.IsUsingTargetSpecificSharedLibraryPaths())
        xq.UseTargetSpecificFileServer(True)
        self.assertTrue(xq.IsUsingTargetSpecificFileServer())
        self.assertFalse(xq.IsUsingTargetSpecificSharedLibraryPaths())
        xq.SetFileServerRoot("/own", "/d")
        self.assertEqual(xq.GetFileServerRoot(), "/own")
        self.assertEqual(xq.GetFileServerRoot(False, True), "")
        self.assertEqual(xq.MakeFileServerPath("f"), "/own/d/f")
        self.assertEqual(xq.MakeFileServerPath("f", True), "/f")
        xq.UseTargetSpecificFileServer(False)
        self.assertEqual(xq.GetFileServerRoot(), "")

        xq.UseTargetSpecificSharedLibraryPaths(True)
        self.assertTrue(xq.IsUsingTargetSpecificSharedLibraryPaths())
        xq.SetSharedLibraryPath(["/lib", "/usr/lib"])
        self.assertEqual(xq.GetSharedLibraryPath(), ["/lib", "/usr/lib"])
        self.assertEqual(xq.GetSharedLibraryPath(True), [])
        xq.UseTargetSpecificSharedLibraryPaths(False)
        xq.SetSharedLibraryPath(("/opt/lib",), True)
        self.assertEqual(xq.GetSharedLibraryPath(), ["/opt/lib"])
        # A plain text is no list of paths.
        with self.assertRaises(XQscript.InvalidArgError):
            xq.SetSharedLibraryPath("/lib")
        self.assertEqual(xq.GetSharedLibraryPath(), ["/opt/lib"])

    def test_file_server_output_callbacks(self):
        xq = self.xq
        xq.SetFileServerOutput(Writer())
        xq.SetFileServerOutput()
        # Without a callback the verbose flag is set all the same.
        xq.SetVerboseFileServerOutput()
        xq.SetVerboseFileServerOutput(Writer(), True)


if __name__ == "__main__":
    unittest.main()
