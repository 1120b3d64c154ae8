"""A loopback proxy in front of a probe server (XQ-sim, or any server of the Tamsel stream framing)
that counts the frames it passes, for tests and benchmarks that count the exchanges an operation
makes with the probe without asking the client that makes them.

Each connection a client makes to the proxy's port is forwarded to the server, byte for byte and
cut at the same places except at frame ends. The proxy reads the frames of both directions as the
server's framing reads them: a 16-byte header whose first big-endian 16-bit word is the frame's
total length, header included; the first thing a client sends on a connection is the connect
request, 540 bytes whatever its header says. A frame the server sends with command number 255 is a
live-log message, sent unasked; every other frame it sends is a reply.

A frame is counted once its last byte is in and before that byte goes on, so a client that has a
reply has it counted. The counts are kept per connection and per command number (the number in
bytes 2 and 3 of the header; a reply carries that of its request); the proxy also keeps the
command number of every reply in the order the replies end, across connections.

A client reaches the proxy through an identifier that names the host, with the port as the
"tcp-port" option (CountingProxy.identifier and CountingProxy.options); the probe then reports its
own identifier, so the targets and the probe read as the server's.

The total length of each reply is kept too (reply_sizes), so that a test tells requests of one
command apart by how much they moved.

Faults on request: delay_replies(command, seconds) holds each later reply of the command (every
reply for None) that long before its last byte goes on.

Run as a program (python3 counting_proxy.py SERVER_PORT), for a test or benchmark in another
language: it prints "ready PORT" once it listens, then answers each line "replies" on its standard
input with "replies" and the command numbers of the replies since the last such line (once each
request has its reply), in order, on one line; it ends when its standard input ends.
"""
import collections
import socket
import sys
import threading
import time

HEADER_SIZE = 16
CONNECT_REQUEST_SIZE = 540
LIVE_LOG_COMMAND = 255
# The client side of a connection forwards replies of at most this size in one piece.
_CHUNK = 1 << 16


def header_fields(header):
    """(total length, command number) of a 16-byte frame header."""
    return int.from_bytes(header[0:2], "big"), int.from_bytes(header[2:4], "big")


class MalformedFrame(Exception):
    """A frame whose total length is shorter than its header: the server closes the connection
    after its error reply, and nothing after it is a frame."""


class FrameCutter:
    """Finds the frame ends of one direction of a connection in the bytes as they arrive, however
    they are cut. first_size: the size of the first frame whatever its header says (the connect
    request), or None when the first frame is as its header says."""

    def __init__(self, first_size=None):
        self._first_size = first_size
        self._header = b""
        self._left = None  # bytes of the current frame still to come once its header is in
        self._command = None
        self._total = None
        self.broken = False
        # The total length of each frame found so far, in order (a caller may take them away).
        self.sizes = []

    def feed(self, data):
        """The frames that end within data: (offset just past the frame's last byte, command
        number) each, in order. Raises MalformedFrame at a frame too short to be one; the
        frames before it in data are in the exception's `frames`."""
        frames = []
        position = 0
        while position < len(data) and not self.broken:
            if self._left is None:
                take = min(HEADER_SIZE - len(self._header), len(data) - position)
                self._header += data[position:position + take]
                position += take
                if len(self._header) < HEADER_SIZE:
                    break
                total, self._command = header_fields(self._header)
                if self._first_size is not None:
                    total, self._first_size = self._first_size, None
                elif total < HEADER_SIZE:
                    self.broken = True
                    error = MalformedFrame("a frame of total length %d" % total)
                    error.frames = frames
                    raise error
                self._left = total - HEADER_SIZE
                self._total = total
            take = min(self._left, len(data) - position)
            self._left -= take
            position += take
            if self._left == 0:
                frames.append((position, self._command))
                self.sizes.append(self._total)
                self._header, self._left = b"", None
        return frames


class Tally:
    """Counts of one connection, or of several summed: requests and replies, each also per
    command number, the server's live-log frames, and frames too short to be frames."""

    def __init__(self):
        self.requests = 0
        self.replies = 0
        self.logs = 0
        self.malformed = 0
        # Whether the server may still send on the connection.
        self.open = True
        self.requests_by_command = collections.Counter()
        self.replies_by_command = collections.Counter()

    def copy(self):
        other = Tally()
        other.add(self)
        return other

    def add(self, other):
        self.requests += other.requests
        self.replies += other.replies
        self.logs += other.logs
        self.malformed += other.malformed
        self.requests_by_command.update(other.requests_by_command)
        self.replies_by_command.update(other.replies_by_command)

    def __sub__(self, earlier):
        difference = Tally()
        difference.requests = self.requests - earlier.requests
        difference.replies = self.replies - earlier.replies
        difference.logs = self.logs - earlier.logs
        difference.malformed = self.malformed - earlier.malformed
        difference.requests_by_command = self.requests_by_command - earlier.requests_by_command
        difference.replies_by_command = self.replies_by_command - earlier.replies_by_command
        return difference

    def __repr__(self):
        return ("Tally(requests=%d, replies=%d, logs=%d, malformed=%d, requests_by_command=%r, "
                "replies_by_command=%r)" % (self.requests, self.replies, self.logs,
                                            self.malformed, dict(self.requests_by_command),
                                            dict(self.replies_by_command)))


class CountingProxy:
    """The proxy: start() listens on a loopback port of the system's choice (self.port) and
    forwards each connection to the server at (host, server_port); stop() closes everything.
    Also a context manager."""

    identifier = "Quillbox 127.0.0.1"

    def __init__(self, server_port, host="127.0.0.1"):
        self.server = (host, server_port)
        self.port = None
        self._listener = None
        self._threads = []
        self._sockets = []
        self._changed = threading.Condition()
        self._connections = []  # a Tally per connection, in order of arrival
        self._replies = []  # the command number of each reply of every connection, in order
        self._reply_sizes = []  # (command number, total length) of each reply, in order
        self._delays = {}
        self._stopping = False
        self._stopped = threading.Event()

    def options(self, **more):
        """The connection options that lead a client to the proxy (no identify exchange first:
        the proxy answers none), and the further options given."""
        options = {"tcp-port": str(self.port), "udp-identify-retries": "0"}
        options.update(more)
        return options

    def start(self):
        """Listens and serves; a proxy already started stays as it is (so `with proxy.start():`
        holds one listener)."""
        if self._listener is not None:
            return self
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]
        self._spawn(self._accept)
        return self

    def stop(self):
        self._stopped.set()
        with self._changed:
            self._stopping = True
            sockets = list(self._sockets)
        for each in [self._listener] + sockets:
            try:
                each.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            each.close()
        for thread in self._threads:
            thread.join(10)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exception):
        self.stop()

    def delay_replies(self, command, seconds):
        """Holds each later reply of the command number (of every command for None) for the
        seconds before its end goes to the client; 0 ends the delay."""
        with self._changed:
            if seconds:
                self._delays[command] = seconds
            else:
                self._delays.pop(command, None)

    def connections(self):
        """A copy of the tally of each connection so far, in order of arrival."""
        with self._changed:
            return [tally.copy() for tally in self._connections]

    def counts(self, settle=10.0):
        """The tally of every connection summed, once each request counted so far has its reply
        (waiting at most `settle` seconds for the replies still on their way)."""
        with self._changed:
            self._settle(settle)
            total = Tally()
            for tally in self._connections:
                total.add(tally)
            return total

    def replies(self, settle=10.0):
        """The command number of each reply so far, of every connection, in the order the replies
        ended, once each request counted so far has its reply (as counts waits)."""
        with self._changed:
            self._settle(settle)
            return list(self._replies)

    def reply_sizes(self, settle=10.0):
        """(command number, total length with the header) of each reply so far, in the order
        the replies ended, once each request counted so far has its reply (as counts waits)."""
        with self._changed:
            self._settle(settle)
            return list(self._reply_sizes)

    def _settle(self, settle):
        """Waits, holding _changed, until each request counted so far has its reply or the
        connection has closed, at most `settle` seconds."""
        deadline = time.monotonic() + settle
        while True:
            waiting = any(tally.open and tally.replies < tally.requests
                          for tally in self._connections)
            left = deadline - time.monotonic()
            if not waiting or left <= 0:
                return
            self._changed.wait(left)

    def counted(self, operation):
        """(the tally of what operation() exchanged through the proxy, what it answered)."""
        before = self.counts()
        answer = operation()
        return self.counts() - before, answer

    # The connections' threads.

    def _spawn(self, run, *arguments):
        thread = threading.Thread(target=run, args=arguments, daemon=True)
        with self._changed:
            self._threads.append(thread)
        thread.start()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.server)
            except OSError:
                client.close()
                continue
            # A frame goes on as soon as its bytes are in: no waiting for more to fill a segment.
            for each in (client, server):
                each.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            tally = Tally()
            with self._changed:
                if self._stopping:
                    client.close()
                    server.close()
                    return
                self._connections.append(tally)
                self._sockets += [client, server]
            self._spawn(self._pump, client, server, tally, True)
            self._spawn(self._pump, server, client, tally, False)

    def _count(self, tally, command, requests, size):
        with self._changed:
            if requests:
                tally.requests += 1
                tally.requests_by_command[command] += 1
            elif command == LIVE_LOG_COMMAND:
                tally.logs += 1
            else:
                tally.replies += 1
                tally.replies_by_command[command] += 1
                self._replies.append(command)
                self._reply_sizes.append((command, size))
            self._changed.notify_all()
            return self._delays.get(command, self._delays.get(None, 0)) if not requests else 0

    def _pump(self, source, destination, tally, requests):
        cutter = FrameCutter(CONNECT_REQUEST_SIZE if requests else None)
        try:
            while True:
                data = source.recv(_CHUNK)
                if not data:
                    break
                sent = 0
                try:
                    frames = cutter.feed(data)
                except MalformedFrame as error:
                    frames = error.frames
                    with self._changed:
                        tally.malformed += 1
                        self._changed.notify_all()
                sizes, cutter.sizes = cutter.sizes, []
                for (end, command), size in zip(frames, sizes):
                    delay = self._count(tally, command, requests, size)
                    if delay and self._stopped.wait(delay):
                        break
                    destination.sendall(data[sent:end])
                    sent = end
                if sent < len(data):
                    destination.sendall(data[sent:])
        except OSError:
            pass
        finally:
            if not requests:
                with self._changed:
                    tally.open = False
                    self._changed.notify_all()
            # The other side learns of the end as it would without the proxy.
            try:
                destination.shutdown(socket.SHUT_WR)
            except OSError:
                pass


def serve(server_port, lines, out):
    """The program: a proxy in front of the server's port, asked for its replies line by line."""
    with CountingProxy(server_port) as proxy:
        out.write("ready %d\n" % proxy.port)
        out.flush()
        told = 0
        for line in lines:
            if line.strip() != "replies":
                continue
            replies = proxy.replies()
            out.write(" ".join(["replies"] + [str(c) for c in replies[told:]]) + "\n")
            out.flush()
            told = len(replies)


if __name__ == "__main__":
    serve(int(sys.argv[1]), sys.stdin, sys.stdout)
