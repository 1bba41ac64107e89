#!/usr/bin/env python3
"""The play page in a real headless browser, against a scripted server.

    browser_test.py SCRIPT_SERVER WWW_DIR OUT_DIR

Each case loads the page afresh; the scripted server plays every connection
from its greeting. Exits 77 (skipped) when Chromium, its driver or Selenium are
missing. The browser is found as $HEARTH_CHROMIUM or chromium on the PATH, its
driver as $HEARTH_CHROMEDRIVER or chromedriver. Screenshots go to OUT_DIR.
"""

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from browser_support import PATIENCE, Page, PageTest, run_cases, start_chromium

SERVER_BIN = WWW = OUT_DIR = None


class ScriptServer:
    """The scripted server: its port, and the lines it got, in order."""

    def __init__(self, binary, www):
        self.process = subprocess.Popen([binary, www], stdout=subprocess.PIPE, text=True, errors="replace")
        first = self.process.stdout.readline().rstrip("\n")
        if not first.startswith("PORT "):
            self.stop()
            raise AssertionError(f"the script server said {first!r}, not its port")
        self.port = int(first.split()[1])
        self.got = queue.Queue()
        self.sizes = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.got.put(line.rstrip("\n"))

    def forget(self):
        """Drops what earlier cases' connections sent."""
        self.sizes = []
        while not self.got.empty():
            self.got.get_nowait()

    def expect_got(self, want):
        """The next line the page sent; the window sizes it told meanwhile are
        kept in sizes."""
        while True:
            try:
                line = self.got.get(timeout=PATIENCE)
            except queue.Empty:
                raise AssertionError(f"the server never got {want!r}") from None
            if not line.startswith("NAWS "):
                break
            self.sizes.append(tuple(int(n) for n in line.split()[1:]))
        assert line == "GOT " + want, f"the server got {line!r}, not {want!r}"

    def expect_size(self):
        """The next window size the page told, (columns, rows)."""
        if self.sizes:
            return self.sizes.pop(0)
        try:
            line = self.got.get(timeout=PATIENCE)
        except queue.Empty:
            raise AssertionError("the page never told its window size") from None
        assert line.startswith("NAWS "), f"the server got {line!r}, not a window size"
        return tuple(int(n) for n in line.split()[1:])

    def stop(self):
        self.process.kill()
        self.process.wait()


class PlayPage(PageTest):
    @classmethod
    def setUpClass(cls):
        cls.out_dir = OUT_DIR
        cls.server = ScriptServer(SERVER_BIN, WWW)
        cls.profile = tempfile.mkdtemp(prefix="hearth-chromium-")
        driver, why = start_chromium(cls.profile)
        if driver is None:
            cls.tearDownClass()
            raise unittest.SkipTest(why)
        cls.driver = driver

    @classmethod
    def tearDownClass(cls):
        if cls.driver is not None:
            cls.driver.quit()
            cls.driver = None
        cls.server.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def setUp(self):
        self.driver.set_window_size(1000, 700)
        self.page = Page(self.driver)
        self.server.forget()
        self.driver.get(f"http://127.0.0.1:{self.server.port}/")
        self.page.wait_for_text("Enter your account ID:")

    def log_in(self):
        self.page.send("tester")
        self.server.expect_got("tester")
        self.page.wait_for_text("Enter the password:")
        self.page.send("secret words")
        self.server.expect_got("secret words")
        self.page.wait_for_text("Welcome back!")

    def test_log_and_input_are_accessible(self):
        By = self.page.by
        log = self.driver.find_element(By.ID, "log")
        self.assertEqual(log.get_attribute("aria-live"), "polite")
        self.assertEqual(log.get_attribute("role"), "log")
        label = self.driver.find_element(By.CSS_SELECTOR, "label[for=input]")
        self.assertEqual(label.text, "Command")

    def test_greeting_colours_are_styled_spans(self):
        By = self.page.by
        test_span = self.driver.find_element(By.XPATH, "//span[text()='Test']")
        self.assertEqual(set(test_span.get_attribute("class").split()), {"fg-2", "bold"})
        self.assertEqual(test_span.value_of_css_property("color"), "rgba(95, 199, 95, 1)")
        self.assertGreaterEqual(int(test_span.value_of_css_property("font-weight")), 700)
        welcome = self.driver.find_element(By.XPATH, "//span[starts-with(text(), 'Welcome to the')]")
        self.assertEqual(welcome.get_attribute("class"), "fg-6")

    def test_password_field_hides_what_is_typed(self):
        By = self.page.by
        field = self.page.field()
        label = self.driver.find_element(By.CSS_SELECTOR, "label[for=input]")
        self.assertEqual(field.get_attribute("type"), "text")
        self.page.send("tester")
        self.server.expect_got("tester")
        self.page.wait_for_text("Enter the password:")
        self.page.wait.until(lambda d: field.get_attribute("type") == "password", "the input never hid")
        self.assertEqual(label.text, "Password (hidden)")
        os.makedirs(OUT_DIR, exist_ok=True)
        field.send_keys("secret words")
        self.driver.save_screenshot(os.path.join(OUT_DIR, "browser-password.png"))
        field.clear()
        self.page.send("secret words")
        self.server.expect_got("secret words")
        self.page.wait_for_text("Welcome back!")
        self.page.wait.until(lambda d: field.get_attribute("type") == "text", "the input never showed again")
        self.assertNotIn("secret", self.page.log_text(), "the password was shown")
        self.assertIn("tester", self.page.log_text())

    def test_answer_follows_its_command_without_a_blank_line(self):
        By = self.page.by
        self.log_in()
        self.page.send("look")
        self.server.expect_got("look")
        self.page.wait_for_text("The Square")
        lines = self.page.lines()
        at = lines.index(">look")
        self.assertEqual(lines[at + 1], "The Square", lines)
        self.assertEqual(self.driver.find_element(By.XPATH, "//span[text()='red']").get_attribute("class"), "fg-1")
        bold = self.driver.find_element(By.XPATH, "//span[text()='bold']")
        self.assertGreaterEqual(int(bold.value_of_css_property("font-weight")), 700)
        os.makedirs(OUT_DIR, exist_ok=True)
        self.driver.save_screenshot(os.path.join(OUT_DIR, "browser.png"))

    def test_history_recalls_commands(self):
        Keys = self.page.keys
        self.log_in()
        self.page.send("look")
        self.server.expect_got("look")
        self.page.wait_for_text("The Square")
        self.page.send("say hello")
        self.server.expect_got("say hello")
        self.page.wait_for_text("You said: say hello")
        field = self.page.field()
        field.send_keys(Keys.ARROW_UP)
        self.assertEqual(field.get_attribute("value"), "say hello")
        field.send_keys(Keys.ARROW_UP)
        self.assertEqual(field.get_attribute("value"), "look")
        field.send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        self.assertEqual(field.get_attribute("value"), "")
        field.send_keys(Keys.ARROW_UP, Keys.ARROW_UP, Keys.ENTER)
        self.server.expect_got("look")
        self.page.wait_for_text("The Square", 2)

    def test_a_dropped_connection_is_made_again(self):
        By = self.page.by
        self.log_in()
        self.page.send("drop")
        self.server.expect_got("drop")
        self.page.wait_for_text("Connection lost. Reconnecting in 1 second")
        self.page.wait_for_text("Enter your account ID:", 2)
        self.page.wait.until(lambda d: d.find_element(By.ID, "status").text.startswith("Connected to"))

    def test_the_window_size_is_told_on_connect_and_on_every_resize(self):
        self.driver.set_window_size(1280, 800)
        self.driver.get(f"http://127.0.0.1:{self.server.port}/")
        self.page.wait_for_text("Enter your account ID:")
        # The size the page measures itself: its log's width in its font's
        # characters, its height in lines.
        measure = """
            const log = document.getElementById('log');
            const p = document.createElement('span');
            p.textContent = '0'.repeat(100);
            p.style.cssText = 'position:absolute;visibility:hidden;white-space:pre';
            log.appendChild(p);
            const w = p.getBoundingClientRect().width / 100, h = p.getBoundingClientRect().height;
            p.remove();
            const s = getComputedStyle(log);
            return [Math.floor((log.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight)) / w),
                    Math.floor((log.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom)) / h)];"""
        sizes = []
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            sizes.append(self.server.expect_size())
            if list(sizes[-1]) == self.driver.execute_script(measure):
                break
        wide = sizes[-1]
        self.assertEqual(list(wide), self.driver.execute_script(measure))
        self.assertGreater(wide[0], 110)
        self.driver.set_window_size(390, 844)
        phone = self.server.expect_size()
        while list(phone) != self.driver.execute_script(measure) and time.monotonic() < deadline:
            phone = self.server.expect_size()
        self.assertEqual(list(phone), self.driver.execute_script(measure))
        self.assertLess(phone[0], 50)

    def test_the_log_keeps_following_output_when_it_shrinks(self):
        self.driver.set_window_size(390, 844)
        self.log_in()
        for i in range(40):
            self.page.send(f"line {i}")
            self.server.expect_got(f"line {i}")
        self.page.wait_for_text("You said: line 39")
        at_end = "const l = document.getElementById('log'); return l.scrollHeight - l.scrollTop - l.clientHeight < 40;"
        self.assertTrue(self.driver.execute_script(at_end))
        # A phone's keyboard opening: the viewport loses half its height.
        self.driver.set_window_size(390, 420)
        self.page.wait.until(lambda d: d.execute_script(at_end), "the log did not follow the resize")
        self.page.send("after the keyboard")
        self.server.expect_got("after the keyboard")
        self.page.wait_for_text("You said: after the keyboard")
        self.page.wait.until(lambda d: d.execute_script(at_end), "the log stopped following new output")
        self.driver.save_screenshot(os.path.join(OUT_DIR, "browser-phone-keyboard.png"))

    def test_the_log_shows_when_it_has_keyboard_focus(self):
        Keys = self.page.keys
        field = self.page.field()
        field.send_keys(Keys.SHIFT, Keys.TAB)  # from the input back to the log
        self.page.wait.until(lambda d: d.execute_script("return document.activeElement.id") == "log")
        style = self.driver.execute_script(
            "const s = getComputedStyle(document.getElementById('log')); return [s.outlineStyle, s.outlineWidth];")
        self.assertEqual(style, ["solid", "2px"])
        self.driver.save_screenshot(os.path.join(OUT_DIR, "browser-log-focus.png"))

    def test_a_line_over_the_servers_limit_shows_before_it_is_sent(self):
        By = self.page.by
        self.log_in()
        field = self.page.field()
        warning = self.driver.find_element(By.ID, "too-long")
        self.assertFalse(warning.is_displayed())
        field.send_keys("é" * 255 + "x")  # 511 bytes: the longest line there is
        self.assertFalse(warning.is_displayed())
        field.send_keys("y")
        self.page.wait.until(lambda d: warning.is_displayed())
        self.assertEqual(warning.text, "Too long: 512 of 511 bytes")
        self.assertEqual(field.get_attribute("aria-invalid"), "true")
        self.driver.save_screenshot(os.path.join(OUT_DIR, "browser-too-long.png"))
        field.send_keys(self.page.keys.ENTER)  # kept, not sent
        self.assertEqual(len(field.get_attribute("value")), 257)
        field.send_keys(self.page.keys.BACKSPACE, self.page.keys.ENTER)
        self.server.expect_got("é" * 255 + "x")
        self.assertFalse(warning.is_displayed())

    def test_nothing_sticks_out_sideways_on_a_phone(self):
        self.driver.set_window_size(390, 844)
        self.page.wait.until(lambda d: d.execute_script("return document.documentElement.clientWidth") <= 390)
        overflow = self.driver.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        self.assertLessEqual(overflow, 0, f"the page is {overflow}px too wide for a phone")
        os.makedirs(OUT_DIR, exist_ok=True)
        self.driver.save_screenshot(os.path.join(OUT_DIR, "browser-phone.png"))

    def test_the_server_ending_the_session_is_no_drop(self):
        self.log_in()
        self.page.send("quit")
        self.server.expect_got("quit")
        self.page.wait_for_text("Connection closed by the server.")
        self.assertNotIn("Reconnecting", self.page.log_text())

    def test_opened_as_a_file_the_page_plays_given_the_address(self):
        page = "file://" + os.path.abspath(os.path.join(WWW, "index.html"))
        self.driver.get(page)
        self.page.wait_for_text("Enter the server address")
        self.driver.get(page + f"?server=ws://127.0.0.1:{self.server.port}/ws")
        self.page.wait_for_text("Enter your account ID:")


def main():
    global SERVER_BIN, WWW, OUT_DIR
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    SERVER_BIN, WWW, OUT_DIR = sys.argv[1:]
    return run_cases(__name__)


if __name__ == "__main__":
    sys.exit(main())
