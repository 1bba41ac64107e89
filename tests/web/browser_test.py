#!/usr/bin/env python3
"""The play page in a real headless browser, against a scripted server.

    browser_test.py SCRIPT_SERVER WWW_DIR OUT_DIR

Exits 77 (skipped) when Chromium, its driver or Selenium are missing. The
browser is found as $HEARTH_CHROMIUM or chromium on the PATH, its driver as
$HEARTH_CHROMEDRIVER or chromedriver. Screenshots go to OUT_DIR.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import traceback

from browser_support import SKIP, Page, save_failure, start_chromium


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    server_bin, www, out_dir = sys.argv[1:]
    server = subprocess.Popen([server_bin, www], stdout=subprocess.PIPE, text=True)
    profile = tempfile.mkdtemp(prefix="hearth-chromium-")
    driver = None
    got = []  # lines the scripted server received

    def read_server_line():
        line = server.stdout.readline()
        if not line:
            raise AssertionError("the script server ended")
        return line.rstrip("\n")

    def expect_got(want):
        line = read_server_line()
        got.append(line)
        assert line == "GOT " + want, f"the server got {line!r}, not {want!r}"

    try:
        first = read_server_line()
        assert first.startswith("PORT "), first
        port = int(first.split()[1])

        driver, why = start_chromium(profile)
        if driver is None:
            print(f"SKIP: {why}")
            return SKIP
        page = Page(driver)
        wait = page.wait
        By = page.by
        Keys = page.keys
        log_text = page.log_text
        wait_for_text = page.wait_for_text
        send = page.send

        driver.get(f"http://127.0.0.1:{port}/")
        wait_for_text("Enter your account ID:")

        # Accessible: the log announces itself, the input has its label.
        log = driver.find_element(By.ID, "log")
        assert log.get_attribute("aria-live") == "polite"
        assert log.get_attribute("role") == "log"
        label = driver.find_element(By.CSS_SELECTOR, "label[for=input]")
        assert label.text == "Command", label.text

        # The greeting's colours came through as styled spans.
        test_span = driver.find_element(By.XPATH, "//span[text()='Test']")
        assert set(test_span.get_attribute("class").split()) == {"fg-2", "bold"}, test_span.get_attribute("class")
        assert test_span.value_of_css_property("color") == "rgba(95, 199, 95, 1)", \
            test_span.value_of_css_property("color")
        assert int(test_span.value_of_css_property("font-weight")) >= 700
        welcome = driver.find_element(By.XPATH, "//span[starts-with(text(), 'Welcome to the')]")
        assert welcome.get_attribute("class") == "fg-6"

        # The password field hides what is typed while the server hides echo.
        field = driver.find_element(By.ID, "input")
        assert field.get_attribute("type") == "text"
        send("tester")
        expect_got("tester")
        wait_for_text("Enter the password:")
        wait.until(lambda d: field.get_attribute("type") == "password", "the input never hid")
        assert label.text == "Password (hidden)", label.text
        os.makedirs(out_dir, exist_ok=True)
        field.send_keys("secret words")
        driver.save_screenshot(os.path.join(out_dir, "browser-password.png"))
        field.clear()
        send("secret words")
        expect_got("secret words")
        wait_for_text("Welcome back!")
        wait.until(lambda d: field.get_attribute("type") == "text", "the input never showed again")
        assert "secret" not in log_text(), "the password was shown"
        assert "tester" in log_text()

        # The command stands by its prompt and the answer follows, no blank line.
        send("look")
        expect_got("look")
        wait_for_text("The Square")
        lines = [line.text for line in driver.find_elements(By.CSS_SELECTOR, "#log .line")]
        at = lines.index(">look")
        assert lines[at + 1] == "The Square", lines
        red = driver.find_element(By.XPATH, "//span[text()='red']")
        assert red.get_attribute("class") == "fg-1"
        assert int(driver.find_element(By.XPATH, "//span[text()='bold']").value_of_css_property("font-weight")) >= 700

        # History: up recalls the last command, down returns to the empty line.
        send("say hello")
        expect_got("say hello")
        wait_for_text("You said: say hello")
        field.send_keys(Keys.ARROW_UP)
        assert field.get_attribute("value") == "say hello"
        field.send_keys(Keys.ARROW_UP)
        assert field.get_attribute("value") == "look"
        field.send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN)
        assert field.get_attribute("value") == ""
        field.send_keys(Keys.ARROW_UP, Keys.ARROW_UP, Keys.ENTER)
        expect_got("look")
        wait_for_text("The Square", 2)

        driver.save_screenshot(os.path.join(out_dir, "browser.png"))

        # A dropped connection is announced and made again by itself.
        send("drop")
        expect_got("drop")
        wait_for_text("Connection lost. Reconnecting in 1 second")
        wait_for_text("Enter your account ID:", 2)
        wait.until(lambda d: d.find_element(By.ID, "status").text.startswith("Connected to"))

        # Readable on a phone: nothing sticks out sideways.
        driver.set_window_size(390, 844)
        wait.until(lambda d: d.execute_script("return document.documentElement.clientWidth") <= 390)
        overflow = driver.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        assert overflow <= 0, f"the page is {overflow}px too wide for a phone"
        driver.save_screenshot(os.path.join(out_dir, "browser-phone.png"))
        driver.set_window_size(1000, 700)

        # The server ending the session is not a drop: no reconnecting.
        send("me")
        expect_got("me")
        send("pw")
        expect_got("pw")
        wait_for_text("Welcome back!", 2)
        send("quit")
        expect_got("quit")
        wait_for_text("Connection closed by the server.")
        assert log_text().count("Reconnecting") == 1

        # Opened as a file, the page plays when given the address.
        page = "file://" + os.path.abspath(os.path.join(www, "index.html"))
        driver.get(page)
        wait_for_text("Enter the server address")
        driver.get(page + f"?server=ws://127.0.0.1:{port}/ws")
        wait_for_text("Enter your account ID:")
        print("browser test: 1 passed, 0 failed")
        return 0
    except Exception:  # noqa: BLE001 - any failure is the test's failure
        traceback.print_exc()
        save_failure(driver, out_dir, "browser-failure.png")
        print("browser test: 0 passed, 1 failed")
        return 1
    finally:
        if driver is not None:
            driver.quit()
        server.kill()
        server.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
