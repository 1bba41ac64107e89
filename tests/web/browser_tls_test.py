#!/usr/bin/env python3
"""The play page in a real headless browser against the real server with a
certificate and Web.TLS: auto, so that the web port takes HTTPS and plain HTTP
both.

    browser_tls_test.py HEARTH WWW_DIR OUT_DIR

A browser sent to the plain http:// address lands on the same page over
https:// and plays over a WebSocket with TLS; the server logs no refusal on
the way. Exits 77 (skipped) when Chromium, its driver, Selenium or openssl are
missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from browser_game_test import ZONE, ServerLog, reserve_port
from browser_support import Page, PageTest, run_cases, start_chromium

HEARTH = WWW = OUT_DIR = None


def make_certificate(directory):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", os.path.join(directory, "key.pem"),
                    "-out", os.path.join(directory, "cert.pem")], check=True, capture_output=True)


class PlayingOverHttps(PageTest):
    """The page on a web port that takes HTTPS and plain HTTP."""

    @classmethod
    def setUpClass(cls):
        cls.out_dir = OUT_DIR
        if not shutil.which("openssl"):
            raise unittest.SkipTest("openssl is not installed")
        cls.data = tempfile.mkdtemp(prefix="hearth-browser-tls-")
        cls.profile = tempfile.mkdtemp(prefix="hearth-chromium-")
        cls.web = reserve_port()
        cls.web_port = cls.web.getsockname()[1]
        os.makedirs(os.path.join(cls.data, "players"))
        os.makedirs(os.path.join(cls.data, "zones"))
        with open(os.path.join(cls.data, "zones", "test.zam"), "w") as f:
            f.write(ZONE)
        make_certificate(cls.data)
        with open(os.path.join(cls.data, "config.zam"), "w") as f:
            f.write(f"Server.Host: 127.0.0.1\nServer.Port: 0\nStats.Rate: 0s\nWeb.Port: {cls.web_port}\n"
                    "TLS.Certificate: cert.pem\nTLS.Key: key.pem\nWeb.TLS: auto\n%%\n")
        shutil.copytree(WWW, os.path.join(cls.data, "www"))
        cls.server = subprocess.Popen([HEARTH, os.path.join(cls.data, "config.zam")], stderr=subprocess.PIPE,
                                      text=True)
        cls.log = ServerLog(cls.server.stderr)
        try:
            # The certificate is the test's own: the browser is told to take it.
            driver, why = start_chromium(cls.profile, ["--ignore-certificate-errors"])
            if driver is None:
                raise unittest.SkipTest(why)
            cls.driver = driver
            cls.log.wait_for(r"Accepting web connections on: https://127\.0\.0\.1:" + str(cls.web_port) +
                             r" \(and plain HTTP, sent on to HTTPS\)")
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

    def test_the_plain_address_lands_on_https_and_plays(self):
        page = Page(self.driver)
        since = self.log.mark()
        self.driver.get(f"http://127.0.0.1:{self.web_port}/")
        page.wait_for_text("Enter your account ID or just press enter to create a new account")
        self.assertEqual(self.driver.current_url, f"https://127.0.0.1:{self.web_port}/")
        page.send("")
        page.wait_for_text("Enter text to use for your new account ID")
        page.send("the account of Gil")
        page.wait_for_text("Enter a password to use for your account ID")
        page.send("Gil's secret")
        page.wait_for_text("Enter your password again to confirm")
        page.send("Gil's secret")
        page.wait_for_text("Enter a name for your character")
        page.send("Gil")
        page.wait_for_text("Would you like Gil to be male or female?")
        page.send("m")
        page.wait_for_text("Welcome Gil!")
        page.send("1")
        page.wait_for_text("The great hall")
        os.makedirs(OUT_DIR, exist_ok=True)
        self.driver.save_screenshot(os.path.join(OUT_DIR, "game-over-https.png"))
        self.log.wait_for(r"Connection from: 127\.0\.0\.1:\d+", since)
        refusals = [line for line in self.log.lines[since:] if "refused" in line or "handshake failed" in line]
        self.assertEqual(refusals, [])


def main():
    global HEARTH, WWW, OUT_DIR
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    HEARTH, WWW, OUT_DIR = sys.argv[1:]
    return run_cases(__name__)


if __name__ == "__main__":
    sys.exit(main())
