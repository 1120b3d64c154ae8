"""The test build of XQscript, for the tests that make library threads fail.

The test build (made in the build tree's python_board/ from the same interface and libraries as
the deliverable, the product's thread classes included) adds one exported function,
xq_test_fail_on_library_thread, through which a library thread fails with a script exception
that it hands to the handler; it adds no thread model. Import this
module before anything imports XQscript, xq_sim_fixture included: it puts the test build first on
the path and imports it, so that every later "import XQscript" of the process gets the test
build.
"""
import importlib.util
import os
import sys


def directory():
    """Where the build tree keeps the test build: python_board/ beside the python/ of the
    deliverable module on the path (the tree whose module the test runs against)."""
    deliverable = importlib.util.find_spec("XQscript").origin
    build = os.path.dirname(os.path.dirname(os.path.abspath(deliverable)))
    return os.path.join(build, "python_board")


if "XQscript" in sys.modules:
    raise ImportError("board_module must be imported before XQscript")
sys.path.insert(0, directory())
import XQscript  # noqa: E402

if os.path.dirname(os.path.abspath(XQscript.__file__)) != directory():
    raise ImportError("XQscript came from %s, not from the test build" % XQscript.__file__)
