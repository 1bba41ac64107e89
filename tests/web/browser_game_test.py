#!/usr/bin/env python3
"""The play page in a real headless browser, against the real server, with a
telnet player beside it.

    browser_game_test.py HEARTH WWW_DIR OUT_DIR

Starts HEARTH (the server binary) on a fresh data directory with WWW_DIR as its
page, with a telnet player waiting in the hall. Each case loads the page afresh
and creates an account of its own; between them they enter the world, talk with
the telnet player, walk and quit, and save screenshots to OUT_DIR. Then every
case again with a certificate and Web.TLS: auto: the page's plain http://
address sends the browser on to https:// on the same port, where it plays over
a WebSocket with TLS (screenshots in OUT_DIR/https). Exits 77 (skipped) when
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
import unittest

from browser_support import PATIENCE, Page, PageTest, run_cases, start_chromium

HEARTH = WWW = OUT_DIR = None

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

    def mark(self):
        """Where the log stands now, for wait_for to look only beyond."""
        with self.changed:
            return len(self.lines)

    def wait_for(self, pattern, since=0):
        deadline = time.monotonic() + PATIENCE
        with self.changed:
            while True:
                for line in self.lines[since:]:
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


def make_certificate(directory):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", os.path.join(directory, "key.pem"),
                    "-out", os.path.join(directory, "cert.pem")], check=True, capture_output=True)


class PlayingInThePage(PageTest):
    """The page and Bob, a telnet player who waits in the great hall."""

    web_tls = None  # Web.TLS with a certificate made for the test; None: no certificate
    shots = ""  # the folder below OUT_DIR for the screenshots

    @classmethod
    def setUpClass(cls):
        cls.out_dir = os.path.join(OUT_DIR, cls.shots)
        cls.data = tempfile.mkdtemp(prefix="hearth-browser-")
        cls.profile = tempfile.mkdtemp(prefix="hearth-chromium-")
        cls.web = reserve_port()
        cls.web_port = cls.web.getsockname()[1]
        os.makedirs(os.path.join(cls.data, "players"))
        os.makedirs(os.path.join(cls.data, "zones"))
        with open(os.path.join(cls.data, "zones", "test.zam"), "w") as f:
            f.write(ZONE)
        settings = (f"Server.Host: 127.0.0.1\nServer.Port: 0\nStats.Rate: 0s\nWeb.Port: {cls.web_port}\n"
                    "Telnet.Negotiate: true\n")
        flags = []
        listening = r"http://127\.0\.0\.1:" + str(cls.web_port)
        if cls.web_tls:
            if not shutil.which("openssl"):
                raise unittest.SkipTest("openssl is not installed")
            make_certificate(cls.data)
            settings += f"TLS.Certificate: cert.pem\nTLS.Key: key.pem\nWeb.TLS: {cls.web_tls}\n"
            flags.append("--ignore-certificate-errors")  # the test's own certificate
            listening = r"https://127\.0\.0\.1:" + str(cls.web_port) + r" \(and plain HTTP, sent on to HTTPS\)"
        with open(os.path.join(cls.data, "config.zam"), "w") as f:
            f.write(settings + "%%\n")
        shutil.copytree(WWW, os.path.join(cls.data, "www"))
        cls.server = subprocess.Popen([HEARTH, os.path.join(cls.data, "config.zam")], stderr=subprocess.PIPE,
                                      text=True)
        cls.log = ServerLog(cls.server.stderr)
        cls.bob = None
        try:
            driver, why = start_chromium(cls.profile, flags)
            if driver is None:
                raise unittest.SkipTest(why)
            cls.driver = driver
            telnet_port = int(cls.log.wait_for(r"Accepting connections on: 127\.0\.0\.1:(\d+)").group(1))
            cls.log.wait_for(r"Accepting web connections on: " + listening)
            # Negotiation is on, and Bob answers none of the offers: he sees them,
            # and a go-ahead after each prompt.
            cls.bob = Telnet(telnet_port)
            for line in ["", "the account of Bob", "Bob's password", "Bob's password", "Bob", "m"]:
                cls.bob.delivery()
                cls.bob.line(line)
            cls.bob.delivery()
            cls.bob.line("1")
            cls.bob.until("The great hall")
        except BaseException:
            if not isinstance(sys.exc_info()[1], unittest.SkipTest):
                print("server log:\n" + "\n".join(cls.log.lines))
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.driver is not None:
            cls.driver.quit()
            cls.driver = None
        cls.server.kill()
        cls.server.wait()
        cls.web.close()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.data, ignore_errors=True)

    def setUp(self):
        self.page = Page(self.driver)
        self.driver.get(f"http://127.0.0.1:{self.web_port}/")
        self.page.wait_for_text("Enter your account ID or just press enter to create a new account")
        # With TLS the plain address has sent the browser on.
        self.assertEqual(self.driver.current_url, f"{'https' if self.web_tls else 'http'}://127.0.0.1:{self.web_port}/")

    def screenshot(self, name):
        os.makedirs(self.out_dir, exist_ok=True)
        self.driver.save_screenshot(os.path.join(self.out_dir, name))

    def run(self, result=None):
        failures = len(result.failures) + len(result.errors) if result else 0
        super().run(result)
        if result and len(result.failures) + len(result.errors) > failures:
            print("server log:\n" + "\n".join(self.log.lines))

    def create(self, name):
        """A new account and character in the page, up to the menu."""
        page = self.page
        page.send("")
        page.wait_for_text("Enter text to use for your new account ID")
        page.send(f"the account of {name}")
        page.wait_for_text("Enter a password to use for your account ID")
        page.send(f"{name}'s secret")
        page.wait_for_text("Enter your password again to confirm")
        page.send(f"{name}'s secret")
        page.wait_for_text("Enter a name for your character")
        page.send(name)
        page.wait_for_text(f"Would you like {name} to be male or female?")
        page.send("f")
        page.wait_for_text(f"Welcome {name}!")

    def enter(self, name):
        self.create(name)
        self.page.send("1")
        self.page.wait_for_text("The great hall")
        self.assertIn(f"{name} emerges coughing", self.bob.until(f"{name} emerges"))

    def test_the_server_folds_to_the_pages_width(self):
        """At a phone's width and a desktop's the server's lines fill the log
        and none is wrapped again by the browser."""
        for width, height, name in [(390, 844, "game-phone.png"), (1280, 800, "game-wide.png")]:
            with self.subTest(width=width):
                self.driver.set_window_size(width, height)
                self.driver.get(f"http://127.0.0.1:{self.web_port}/")
                # Folded to the page, a text may break anywhere a blank is.
                joined = lambda d: " ".join(self.page.log_text().split())
                self.page.wait.until(lambda d: "enter QUIT to leave the server:" in joined(d))
                self.page.send("")
                self.page.wait.until(lambda d: "This is NOT your character's name" in joined(d))
                rows = self.driver.execute_script("""
                    const log = document.getElementById('log');
                    const lh = parseFloat(getComputedStyle(log).lineHeight);
                    return [...log.querySelectorAll('.line')].map(l => [l.textContent.length, l.offsetHeight / lh]);""")
                wrapped = [r for r in rows if r[1] > 1.5]
                self.assertEqual(wrapped, [], f"lines the browser wrapped again: {rows}")
                longest = max(r[0] for r in rows)
                if width < 500:
                    self.assertLess(longest, 50)
                else:
                    self.assertGreater(longest, 100)  # the width is used, not 80 columns
                self.screenshot(name)
        self.driver.set_window_size(1000, 700)

    def test_the_page_is_told_nothing_it_cannot_read(self):
        self.assertEqual(self.page.field().get_attribute("type"), "text")
        # No telnet offer shows as a replacement character.
        self.assertNotIn("\ufffd", self.page.log_text())

    def test_the_password_stays_hidden_through_its_confirmation(self):
        page, field = self.page, self.page.field()
        label = self.driver.find_element(page.by.CSS_SELECTOR, "label[for=input]")
        page.send("")
        page.wait_for_text("Enter text to use for your new account ID")
        page.send("the account of Ann")
        page.wait_for_text("Enter a password to use for your account ID")
        page.wait.until(lambda d: field.get_attribute("type") == "password", "the input never hid")
        self.assertEqual(label.text, "Password (hidden)")
        field.send_keys("Ann's secret")
        self.screenshot("game-password.png")
        field.send_keys(page.keys.ENTER)
        page.wait_for_text("Enter your password again to confirm")
        self.assertEqual(field.get_attribute("type"), "password")
        page.send("Ann's secret")
        page.wait_for_text("Enter a name for your character")
        page.wait.until(lambda d: field.get_attribute("type") == "text", "the input never showed again")
        self.assertNotIn("secret", page.log_text(), "the password was shown")
        # The typed account ID stands by its prompt, not taken away by the hiding.
        self.assertIn(">the account of Ann", page.lines())
        page.send("Ann")
        page.wait_for_text("Would you like Ann to be male or female?")
        page.send("f")
        page.wait_for_text("Welcome Ann!")
        self.assertEqual(page.span("Welcome Ann!").get_attribute("class"), "fg-2")

    def test_the_world_shows_in_the_servers_colours(self):
        page = self.page
        self.enter("Cid")
        title = page.span("The great hall")
        self.assertEqual(title.get_attribute("class"), "fg-6")
        self.assertEqual(title.value_of_css_property("color"), "rgba(78, 201, 201, 1)")
        self.assertEqual(page.span("You see Bob here.").get_attribute("class"), "fg-2")
        self.assertEqual(page.span("The only exit you can see from here is north.").get_attribute("class"), "fg-6")
        # The answer follows its command with no blank line between.
        lines = page.lines()
        at = lines.index(">1")
        self.assertEqual(lines[at + 1], "The great hall", lines)

    def test_the_page_and_telnet_talk_both_ways(self):
        page = self.page
        self.enter("Dee")
        page.send("say hello Bob")
        page.wait_for_text("You say: hello Bob")
        self.assertIn("Dee says: hello Bob", self.bob.until("Dee says"))
        self.bob.line("say hello Dee")
        page.wait_for_text("Bob says: hello Dee")
        self.assertEqual(page.span("Bob says: hello Dee").get_attribute("class"), "fg-3")

    def test_walking_away_is_seen_by_telnet(self):
        self.enter("Eve")
        self.page.send("n")
        self.page.wait_for_text("The yard")
        self.assertIn("You see Eve go north.", self.bob.until("Eve go north"))
        self.screenshot("game.png")

    def test_leaving_from_the_menu_closes_without_reconnecting(self):
        page = self.page
        self.enter("Fay")
        since = self.log.mark()
        page.send("quit")
        page.wait_for_text("You leave this world behind.")
        page.send("0")
        page.wait_for_text("Connection closed by the server.")
        self.assertNotIn("Reconnecting", page.log_text())
        self.log.wait_for(r"Connection ended by the player: 127\.0\.0\.1:\d+", since)


class PlayingOverHttps(PlayingInThePage):
    """Every case again on a web port with a certificate and Web.TLS: auto:
    each page load starts at the plain http:// address, lands on https://, and
    the page plays over WSS."""

    web_tls = "auto"
    shots = "https"

    def test_nothing_on_the_way_is_refused(self):
        refused = [line for line in self.log.lines if "refused" in line or "handshake failed" in line]
        self.assertEqual(refused, [])


def main():
    global HEARTH, WWW, OUT_DIR
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    HEARTH, WWW, OUT_DIR = sys.argv[1:]
    return run_cases(__name__)


if __name__ == "__main__":
    sys.exit(main())
