#!/usr/bin/env python3
"""The play page in a real headless browser, against the real server, with a
telnet player beside it.

    browser_game_test.py HEARTH WWW_DIR OUT_DIR

Starts HEARTH (the server binary) on a fresh data directory with WWW_DIR as its
page, creates an account in the page, enters the world, talks with a telnet
player and walks, and saves screenshots to OUT_DIR. Exits 77 (skipped) when
Chromium, its driver or Selenium are missing.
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
import traceback

from browser_support import PATIENCE, SKIP, Page, save_failure, start_chromium

ZONE = """Zone: Testing Grounds
Ref: TEST
%%
Ref: HALL
Name: the great hall
Start:
Exits: N>YARD

A long hall with a high roof.
%%
Ref: YARD
Name: the yard
Exits: S>HALL

A muddy yard.
%%
"""

PROMPT = b"\x1b[35m>"


def reserve_port():
    """A port on 127.0.0.1 kept from others while the socket lives: bound, not
    listening, with SO_REUSEADDR, so the server can still take it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    return s


class ServerLog:
    """The server's standard error, line by line, on a thread of its own."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for(self, pattern):
        deadline = time.monotonic() + PATIENCE
        with self.changed:
            while True:
                for line in self.lines:
                    m = re.search(pattern, line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"the server never logged {pattern!r}:\n" + "\n".join(self.lines))
                self.changed.wait(left)


class Telnet:
    """A telnet player as a raw socket: it reads up to each prompt."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
        self.pending = b""

    def line(self, text):
        self.sock.sendall(text.encode() + b"\n")

    def delivery(self):
        while PROMPT not in self.pending:
            data = self.sock.recv(4096)
            if not data:
                raise AssertionError(f"the telnet player was disconnected; it got {self.pending!r}")
            self.pending += data
        at = self.pending.index(PROMPT) + len(PROMPT)
        out, self.pending = self.pending[:at], self.pending[at:]
        return out.decode(errors="replace")

    def until(self, text):
        """Deliveries up to the one that holds text."""
        seen = []
        while True:
            d = self.delivery()
            seen.append(d)
            if text in d:
                return d


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    hearth, www, out_dir = sys.argv[1:]
    data = tempfile.mkdtemp(prefix="hearth-browser-")
    profile = tempfile.mkdtemp(prefix="hearth-chromium-")
    web = reserve_port()
    web_port = web.getsockname()[1]
    os.makedirs(os.path.join(data, "players"))
    os.makedirs(os.path.join(data, "zones"))
    with open(os.path.join(data, "zones", "test.zam"), "w") as f:
        f.write(ZONE)
    with open(os.path.join(data, "config.zam"), "w") as f:
        f.write(f"Server.Host: 127.0.0.1\nServer.Port: 0\nStats.Rate: 0s\nWeb.Port: {web_port}\n"
                "Telnet.Negotiate: true\n%%\n")
    shutil.copytree(www, os.path.join(data, "www"))

    server = subprocess.Popen([hearth, os.path.join(data, "config.zam")], stderr=subprocess.PIPE, text=True)
    log = ServerLog(server.stderr)
    driver = None
    try:
        driver, why = start_chromium(profile)
        if driver is None:
            print(f"SKIP: {why}")
            return SKIP
        page = Page(driver)
        telnet_port = int(log.wait_for(r"Accepting connections on: 127\.0\.0\.1:(\d+)").group(1))
        log.wait_for(r"Accepting web connections on: http://127\.0\.0\.1:" + str(web_port))

        # The telnet player waits in the hall. Negotiation is on, and it answers
        # none of the offers: it sees them, and a go-ahead after each prompt.
        bob = Telnet(telnet_port)
        for line in ["", "the account of Bob", "Bob's password", "Bob's password", "Bob", "m"]:
            bob.delivery()
            bob.line(line)
        bob.delivery()
        bob.line("1")
        bob.until("The great hall")

        driver.get(f"http://127.0.0.1:{web_port}/")
        page.wait_for_text("Enter your account ID or just press enter to create a new account")
        wait = page.wait
        field = page.field()
        label = driver.find_element(page.by.CSS_SELECTOR, "label[for=input]")
        assert field.get_attribute("type") == "text"
        # The page is told nothing it cannot read: no telnet offers show.
        assert "\ufffd" not in page.log_text(), page.log_text()

        page.send("")
        page.wait_for_text("Enter text to use for your new account ID")
        page.send("the account of Ann")
        page.wait_for_text("Enter a password to use for your account ID")
        wait.until(lambda d: field.get_attribute("type") == "password", "the input never hid")
        assert label.text == "Password (hidden)", label.text
        field.send_keys("Ann's secret")
        os.makedirs(out_dir, exist_ok=True)
        driver.save_screenshot(os.path.join(out_dir, "game-password.png"))
        field.send_keys(page.keys.ENTER)
        page.wait_for_text("Enter your password again to confirm")
        assert field.get_attribute("type") == "password"  # hidden through the confirmation
        page.send("Ann's secret")
        page.wait_for_text("Enter a name for your character")
        wait.until(lambda d: field.get_attribute("type") == "text", "the input never showed again")
        assert "secret" not in page.log_text(), "the password was shown"
        # The typed account ID stands by its prompt, not taken away by the hiding.
        assert ">the account of Ann" in page.lines(), page.lines()
        page.send("Ann")
        page.wait_for_text("Would you like Ann to be male or female?")
        page.send("f")
        page.wait_for_text("Welcome Ann!")
        assert page.span("Welcome Ann!").get_attribute("class") == "fg-2"
        page.send("1")
        page.wait_for_text("The great hall")
        assert "Ann emerges coughing" in bob.until("emerges")

        # Colours as the server sent them: cyan titles and exits, green players.
        title = page.span("The great hall")
        assert title.get_attribute("class") == "fg-6", title.get_attribute("class")
        assert title.value_of_css_property("color") == "rgba(78, 201, 201, 1)", title.value_of_css_property("color")
        assert page.span("You see Bob here.").get_attribute("class") == "fg-2"
        assert page.span("The only exit you can see from here is north.").get_attribute("class") == "fg-6"
        # The answer follows its command with no blank line between.
        lines = page.lines()
        at = lines.index(">1")
        assert lines[at + 1] == "The great hall", lines

        page.send("say hello Bob")
        page.wait_for_text("You say: hello Bob")
        assert "Ann says: hello Bob" in bob.until("says")
        bob.line("say hello Ann")
        page.wait_for_text("Bob says: hello Ann")
        assert page.span("Bob says: hello Ann").get_attribute("class") == "fg-3"

        page.send("n")
        page.wait_for_text("The yard")
        assert "You see Ann go north." in bob.until("go north")
        driver.save_screenshot(os.path.join(out_dir, "game.png"))

        page.send("quit")
        page.wait_for_text("You leave this world behind.")
        page.send("0")
        page.wait_for_text("Connection closed by the server.")
        assert "Reconnecting" not in page.log_text()
        log.wait_for(r"Connection ended by the player: 127\.0\.0\.1:\d+")
        print("browser game test: 1 passed, 0 failed")
        return 0
    except Exception:  # noqa: BLE001 - any failure is the test's failure
        traceback.print_exc()
        save_failure(driver, out_dir, "game-failure.png")
        print("server log:\n" + "\n".join(log.lines))
        print("browser game test: 0 passed, 1 failed")
        return 1
    finally:
        if driver is not None:
            driver.quit()
        server.kill()
        server.wait()
        web.close()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
