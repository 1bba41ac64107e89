"""What the browser tests share: finding Chromium and its driver, starting it
headless, waiting for the page's log, and running the cases of a file."""

import functools
import os
import shutil
import sys
import unittest

SKIP = 77
PATIENCE = 20  # seconds to wait for anything that should happen promptly


def find(env, *names):
    if os.environ.get(env):
        return os.environ[env]
    for n in names:
        p = shutil.which(n)
        if p:
            return p
    return None


def start_chromium(profile, extra_flags=()):
    """A headless Chromium driven by Selenium, or the reason there is none
    (Selenium, Chromium or its driver missing). extra_flags go on its command
    line."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        return None, f"selenium is not installed ({e})"
    chromium = find("HEARTH_CHROMIUM", "chromium", "chromium-browser", "google-chrome")
    driver_bin = find("HEARTH_CHROMEDRIVER", "chromedriver")
    if not chromium or not driver_bin:
        return None, f"no chromium ({chromium}) or chromedriver ({driver_bin})"
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1000,700", *extra_flags):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service(driver_bin), options=options), None


def save_failure(driver, out_dir, screenshot):
    """What the page showed when a test failed: a screenshot in out_dir and its
    log on the output. Best effort: a browser that has gone shows nothing, and
    the test's own failure is what matters."""
    if driver is None:
        return
    try:
        os.makedirs(out_dir, exist_ok=True)
        driver.save_screenshot(os.path.join(out_dir, screenshot))
        print("log at failure:\n" + Page(driver).log_text())
    except Exception:  # noqa: BLE001
        pass


class Page:
    """The play page in a driver: its log, its input line, waiting for text."""

    def __init__(self, driver):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support.ui import WebDriverWait
        self.driver = driver
        self.by = By
        self.keys = Keys
        self.wait = WebDriverWait(driver, PATIENCE)

    def log_text(self):
        return self.driver.find_element(self.by.ID, "log").text

    def wait_for_text(self, text, count=1):
        self.wait.until(lambda d: self.log_text().count(text) >= count,
                        f"{text!r} x{count} never appeared; the log shows:\n{self.log_text()}")

    def field(self):
        return self.driver.find_element(self.by.ID, "input")

    def send(self, text):
        field = self.field()
        field.send_keys(text)
        field.send_keys(self.keys.ENTER)

    def lines(self):
        return [line.text for line in self.driver.find_elements(self.by.CSS_SELECTOR, "#log .line")]

    def span(self, text):
        """The last span of the log whose text is exactly text."""
        spans = self.driver.find_elements(self.by.XPATH, f"//div[@id='log']//span[text()={xpath_literal(text)}]")
        assert spans, f"no span {text!r}; the log shows:\n{self.log_text()}"
        return spans[-1]


def xpath_literal(s):
    if "'" not in s:
        return f"'{s}'"
    return "concat('" + "', \"'\", '".join(s.split("'")) + "')"


class PageTest(unittest.TestCase):
    """A case of a browser test. A class sets `driver` (and `out_dir`) in its
    setUpClass; a case that fails leaves a screenshot named after it and the
    page's log."""

    driver = None
    out_dir = "."

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        for name, case in list(vars(cls).items()):
            if name.startswith("test") and callable(case):
                setattr(cls, name, _showing_failure(case))


def _showing_failure(case):
    @functools.wraps(case)
    def run(self):
        try:
            case(self)
        except BaseException:
            save_failure(self.driver, self.out_dir, f"{type(self).__name__}.{case.__name__}-failure.png")
            raise
    return run


def run_cases(module_name):
    """Runs every case of the module and gives the exit status for ctest: 0 when
    all passed, SKIP when the browser could not be had (every case skipped), 1
    otherwise."""
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[module_name])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if result.wasSuccessful() and result.skipped and result.testsRun <= len(result.skipped):
        return SKIP
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1
