#!/usr/bin/env python3
"""TinTin++ plays with MCCP2, as a player runs it: in tmux, keys sent with
send-keys, the screen read with capture-pane, a logging proxy between it and
the server to see what went over the wire.

    tintin_mccp_test.py HEARTH OUT_DIR

Starts HEARTH (the server binary) with negotiation and compression on, on a
fresh data directory with a small world; TinTin++ creates an account, enters,
walks and leaves. The test checks that the wire carried a compressed stream
(IAC SB MCCP2 IAC SE, then zlib data that Python's zlib inflates to the game's
text and ends cleanly with the goodbye) while TinTin++'s screen shows the
game as plain text. Writes the screen and the byte counts to OUT_DIR. Exits 77
(skipped) when tt++ or tmux are missing.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77
PATIENCE = 20
TINTIN = "/usr/games/tt++"

ZONE = """Zone: Testing Grounds
Ref: TEST
%%
Ref: HALL
Name: the great hall
Start:
Exits: N>YARD

A long hall with a high roof, its rafters black with the smoke of years.
%%
Ref: YARD
Name: the yard
Exits: S>HALL

A muddy yard where the rain collects in the ruts of cart wheels.
%%
"""

START = b"\xff\xfa\x56\xff\xf0"


class Proxy:
    """Forwards one client to the server and keeps what the server sent."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.from_server = bytearray()
        self.lock = threading.Lock()
        self.closed = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        client, _ = self.listener.accept()
        server = socket.create_connection(("127.0.0.1", self.server_port))

        def pump(src, dst, keep):
            try:
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    if keep:
                        with self.lock:
                            self.from_server += data
                    dst.sendall(data)
            except OSError:
                pass
            finally:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                if keep:
                    self.closed.set()

        threading.Thread(target=pump, args=(client, server, False), daemon=True).start()
        pump(server, client, True)

    def wire(self):
        with self.lock:
            return bytes(self.from_server)


def tmux(*args):
    return subprocess.run(["tmux", *args], check=True, capture_output=True, text=True).stdout


def wait_for(what, test):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        got = test()
        if got:
            return got
        time.sleep(0.1)
    raise AssertionError(f"never happened: {what}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    hearth, out_dir = sys.argv[1], sys.argv[2]
    if not os.path.exists(TINTIN) or not shutil.which("tmux"):
        print(f"skipped: no {TINTIN} or tmux")
        return SKIP
    os.makedirs(out_dir, exist_ok=True)
    data = tempfile.mkdtemp(prefix="hearth-tintin-")
    session = f"hearth-tintin-{os.getpid()}"
    server = None
    try:
        os.makedirs(os.path.join(data, "players"))
        os.makedirs(os.path.join(data, "zones"))
        with open(os.path.join(data, "zones", "test.zam"), "w") as f:
            f.write(ZONE)
        with open(os.path.join(data, "config.zam"), "w") as f:
            f.write("Server.Host: 127.0.0.1\nServer.Port: 0\nStats.Rate: 0s\n"
                    "Telnet.Negotiate: true\nTelnet.Compress: true\n%%\n")
        server = subprocess.Popen([hearth, os.path.join(data, "config.zam")], stderr=subprocess.PIPE, text=True)
        port = None
        for line in server.stderr:
            m = re.search(r"Accepting connections on: 127\.0\.0\.1:(\d+)", line)
            if m:
                port = int(m.group(1))
                break
        assert port, "the server never listened"
        threading.Thread(target=lambda: [None for _ in server.stderr], daemon=True).start()
        proxy = Proxy(port)

        tmux("new-session", "-d", "-s", session, "-x", "100", "-y", "30",
             f"{TINTIN} -G -e '#session hearth 127.0.0.1 {proxy.port}'")
        screen = lambda: tmux("capture-pane", "-p", "-t", session)
        wait_for("the account prompt", lambda: "create a new account" in screen())

        def type_line(text, then):
            tmux("send-keys", "-t", session, "-l", text)
            tmux("send-keys", "-t", session, "Enter")
            wait_for(repr(then), lambda: then in screen())

        type_line("", "Enter text to use for your new account ID")
        type_line("the account of tintin", "Enter a password")
        type_line("tintin's secret", "Enter your password again")
        type_line("tintin's secret", "Enter a name for your character")
        type_line("Tinny", "Would you like Tinny to be male or female?")
        type_line("m", "Welcome Tinny!")
        type_line("1", "A long hall with a high roof")
        type_line("north", "A muddy yard where the rain collects")
        type_line("south", "rafters black with the smoke")
        type_line("quit", "You leave this world behind")
        shown = screen()
        type_line("0", "Bye bye")
        wait_for("the server's close", proxy.closed.is_set)
        final = screen()

        wire = proxy.wire()
        at = wire.find(START)
        assert at >= 0, f"no compressed stream started: {wire[:200]!r}"
        inflater = zlib.decompressobj()
        text = inflater.decompress(wire[at + len(START):])
        assert inflater.eof, "the compressed stream was cut off, not ended"
        assert inflater.unused_data == b"", f"bytes after the stream's end: {inflater.unused_data!r}"
        plain = text.decode(errors="replace")
        for want in ("Welcome Tinny!", "The great hall", "The yard", "Bye bye..."):
            assert want in plain, f"{want!r} is not in the inflated stream"
        # TinTin++ showed the text itself (each step above waited for it on its
        # screen), and nothing of the zlib bytes.
        assert "You leave this world behind" in shown
        assert all(ch.isprintable() or ch in "\n" for ch in final), f"garbage on the screen:\n{final}"
        compressed = len(wire) - at - len(START)
        with open(os.path.join(out_dir, "tintin-mccp.txt"), "w") as f:
            f.write(final)
            f.write(f"\n--- wire: {len(wire)} bytes, of them {compressed} compressed for {len(text)} of text\n")
        print(f"TinTin++ over MCCP2: {compressed} bytes on the wire for {len(text)} bytes of text")
        return 0
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
