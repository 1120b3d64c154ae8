"""The exchanges with a probe that an XQ operation makes, as the client's transaction log records
every exchange: a write of the probe's log level, unchanged, marks the log before and after the
operation."""
import re

# The exchanges a write of a probe setting makes, which mark the log.
MARKS = ("read_setting", "write_setting")


def exchanges(log, identifier):
    """The names of the exchanges with the probe `identifier` that the transaction log text
    records between its last two writes of a probe setting, in order. A reply line stands for one
    exchange; a folded run of identical ones ("name -> repeated N times") for N more. Lines of
    other probes (other processes share the log) are left out."""
    reply = re.compile(r"^\S+ \[%s [^\]]*\] (\w+) -> (?:repeated (\d+) times)?"
                       % re.escape(identifier))
    names = []
    for line in log.splitlines():
        match = reply.match(line)
        if match:
            names.extend([match.group(1)] * int(match.group(2) or 1))
    marks = [n for n, name in enumerate(names) if name in MARKS]
    # The second mark's exchanges end the text; the operation's come after the first mark's.
    while names and names[-1] in MARKS:
        names.pop()
    earlier = [n for n, name in enumerate(names) if name in MARKS]
    if len(marks) == len(earlier) or not earlier:
        raise AssertionError("the transaction log holds no marks around the exchanges")
    return names[earlier[-1] + 1:]


def counted(xq, identifier, operation):
    """The exchanges with the probe `identifier` that operation() makes through xq (and ends
    any folded run of exchanges before and after it)."""
    level = xq.ReadXQSetting("log level")[0]
    xq.WriteXQSetting("log level", level)
    operation()
    xq.WriteXQSetting("log level", level)
    return exchanges(xq.GetCommsDiagnosticLog(), identifier)
