#!/usr/bin/python3
"""The page of `lexaro-cli serve` in a real browser.

page_test.py LEXARO_CLI OUT_DIR

LEXARO_CLI is a lexaro-cli with the simulated port-access library and the web folder beside it;
the simulated parallel port keeps its registers in a file. The test starts serve on a free
loopback port, drives the page in headless chromium and checks what reaches the port; the
screenshots (a phone and a desktop, light and dark) land in OUT_DIR for a person to look at.
Exits 77 (skipped) when chromium is not installed.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
DATA_REGISTER = 0x378
CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync']

# Relay 1 on at once, relay 2 at 0.3 s, all off after a minute: a run that lasts the test.
PROGRAM = ('Port = 378\r\n'
           'looping = 0\r\n'
           'StateChange = -0.100000000 0.000000000 FFFE0001 0\r\n'
           'StateChange = -0.300000000 0.000000000 FFFD0002 0\r\n'
           'StateChange = -60.000000000 0.000000000 0 0\r\n')

if not os.path.exists(CHROMIUM):
    print('SKIP: no chromium at ' + CHROMIUM)
    sys.exit(77)

from selenium import webdriver  # noqa: E402 (only once chromium is known to be there)
from selenium.common.exceptions import TimeoutException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

cli, out_dir = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix='lexaro-web-')
registers = os.path.join(work, 'registers')
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print('FAIL: ' + message)
    return condition


def read_register(n):
    try:
        with open(registers, 'rb') as f:
            f.seek(2 * n)
            data = f.read(2)
    except FileNotFoundError:
        return 0
    return int.from_bytes(data, 'little') if len(data) == 2 else 0


class Serve:
    """lexaro-cli serve on 127.0.0.1:0, its URL read from the line it prints once listening."""

    def __init__(self, program, *options):
        env = dict(os.environ, LEXARO_SIMPORT=registers)
        self.process = subprocess.Popen(
            [cli, 'serve', program, '--port', 'lpt1', '--listen', '127.0.0.1:0', *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
            text=True)
        self.lines = []
        self.url = None
        listening = threading.Event()

        def read():
            for line in self.process.stderr:
                self.lines.append(line.rstrip('\n'))
                m = re.match(r'serve: listening on (http://127\.0\.0\.1:\d+/)$', line.strip())
                if m and not self.url:
                    self.url = m.group(1)
                    listening.set()
            listening.set()

        threading.Thread(target=read, daemon=True).start()
        if not listening.wait(30) or not self.url:
            self.stop()
            raise RuntimeError('serve did not listen: ' + '\n'.join(self.lines))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    options.add_argument('--user-data-dir=' + tempfile.mkdtemp(prefix='profile-', dir=work))
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def wait_for(driver, condition, what, timeout=15):
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: condition(d))
    except TimeoutException:
        check(False, what + ' (status line: %r)' % driver.find_element(By.ID, 'status').text)
        return None


def relay(driver, n):
    return driver.find_element(By.CSS_SELECTOR, '#relay-strip button[aria-label="Relay %d"]' % n)


def now_line_x(driver):
    return driver.execute_script(
        'const l = document.getElementById("now-line");'
        'return l && l.getAttribute("visibility") === "visible" ? Number(l.getAttribute("x1")) : null;')


def console_errors(driver):
    """Errors the page met since the last look; a 401 is how the page learns to ask for the token."""
    return [entry['message'] for entry in driver.get_log('browser')
            if entry['level'] == 'SEVERE' and 'status of 401' not in entry['message']]


def screenshots(driver, name):
    """The page at a phone's size and a desktop's, in light and in dark mode."""
    for scheme in ('light', 'dark'):
        driver.execute_cdp_cmd('Emulation.setEmulatedMedia',
                               {'features': [{'name': 'prefers-color-scheme', 'value': scheme}]})
        for size, (width, height) in (('phone', (390, 844)), ('desktop', (1280, 900))):
            driver.set_window_size(width, height)
            time.sleep(0.4)  # the timeline redraws for the new width
            # The whole page, as tall as it is.
            full = driver.execute_script('return document.documentElement.scrollHeight')
            driver.set_window_size(width, max(height, full + 140))
            time.sleep(0.3)
            driver.save_screenshot(os.path.join(out_dir, '%s-%s-%s.png' % (name, size, scheme)))
    driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})
    driver.set_window_size(390, 844)


def relays_and_run(driver):
    program = os.path.join(work, 'short.lxp')
    with open(program, 'w', newline='') as f:
        f.write(PROGRAM)
    with open(registers, 'wb') as f:  # every register reads 0
        f.write(bytes(2 * (DATA_REGISTER + 3)))
    serve = Serve(program)
    try:
        driver.set_window_size(390, 844)
        driver.get(serve.url)
        wait_for(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, '#program tbody tr[data-row]')) == 3,
                 'the program\'s three rows are shown')
        port = driver.find_element(By.ID, 'port').text
        check('LPT1' in port and 'connected' in port, 'the port and its state are shown: %r' % port)
        check(all(relay(driver, n).get_attribute('aria-pressed') == 'false' for n in range(1, 9)),
              'all relays start off')

        # A tap on relay 3 switches bit 2 of the data register, and the strip shows it.
        relay(driver, 3).click()
        wait_for(driver, lambda d: read_register(DATA_REGISTER) & 0xFF == 0x04,
                 'relay 3 reaches the data register (it holds %04X)' % read_register(DATA_REGISTER))
        wait_for(driver, lambda d: relay(d, 3).get_attribute('aria-pressed') == 'true',
                 'relay 3 is shown on')
        relay(driver, 3).click()
        wait_for(driver, lambda d: read_register(DATA_REGISTER) & 0xFF == 0x00,
                 'a second tap switches relay 3 off again')

        # Start: the rows fire, the row applied last is marked and "now" moves on.
        driver.find_element(By.ID, 'start').click()
        wait_for(driver, lambda d: d.find_element(By.ID, 'run-state').text == 'running',
                 'the page shows the run')
        marked = wait_for(
            driver,
            lambda d: d.find_elements(By.CSS_SELECTOR, '#program tbody tr[aria-current="true"][data-row="2"]'),
            'row 2, applied last, is marked')
        check(len(driver.find_elements(By.CSS_SELECTOR, '#program tbody tr[aria-current="true"]')) == 1,
              'one row is marked')
        wait_for(driver, lambda d: read_register(DATA_REGISTER) & 0xFF == 0x03,
                 'the run switches relays 1 and 2 on (the register holds %04X)' % read_register(DATA_REGISTER))
        check(relay(driver, 1).get_attribute('aria-pressed') == 'true'
              and relay(driver, 2).get_attribute('aria-pressed') == 'true',
              'the strip follows the run')
        first = wait_for(driver, now_line_x, 'the "now" line is drawn')
        time.sleep(1.0)
        second = now_line_x(driver)
        if first is not None:
            check(second is not None and second > first + 1,
                  'the "now" line moves: %s then %s' % (first, second))
        if marked:
            screenshots(driver, 'running')

        driver.find_element(By.ID, 'stop').click()
        wait_for(driver, lambda d: d.find_element(By.ID, 'run-state').text == 'stopped',
                 'Stop ends the run')
        wait_for(driver, lambda d: now_line_x(d) is None, 'the "now" line goes with the run')
        errors = console_errors(driver)
        check(not errors, 'no errors in the browser\'s console: %s' % errors)
    finally:
        status = serve.stop()
        check(status == 128 + signal.SIGTERM, 'serve ends on SIGTERM with 143, not %s' % status)


def token_asked_once(driver):
    """With a token file the page asks for the token once, then every request carries it."""
    token_file = os.path.join(work, 'token')
    with open(token_file, 'w') as f:
        f.write('a-test-token-0123456789\n')
    os.chmod(token_file, 0o600)
    program = os.path.join(work, 'short.lxp')
    serve = Serve(program, '--token-file', token_file)
    try:
        driver.get(serve.url)
        form = wait_for(driver, lambda d: d.find_element(By.ID, 'token-form').is_displayed() and
                        d.find_element(By.ID, 'token-form'), 'the page asks for the token')
        if not form:
            return
        driver.find_element(By.ID, 'token-input').send_keys('a-test-token-0123456789')
        form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
        wait_for(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, '#program tbody tr[data-row]')) == 3,
                 'with the token the program loads')
        check(not driver.find_element(By.ID, 'token-form').is_displayed(), 'the form goes away')
        check(driver.execute_script('return document.cookie') == '', 'no cookie is set')
        before = read_register(DATA_REGISTER) & 0xFF
        relay(driver, 5).click()
        wait_for(driver, lambda d: read_register(DATA_REGISTER) & 0xFF == before ^ 0x10,
                 'a tap with the token switches relay 5')
        # The stream carries the token too: a change made elsewhere shows up.
        urllib.request.urlopen(urllib.request.Request(
            serve.url + 'api/relays', data=b'{"pattern":"-------1"}', method='POST',
            headers={'Content-Type': 'application/json',
                     'Authorization': 'Bearer a-test-token-0123456789'}), timeout=10).close()
        wait_for(driver, lambda d: relay(d, 8).get_attribute('aria-pressed') == 'true',
                 'a change made elsewhere arrives through the event stream')
        # A reload in the same tab keeps the token (sessionStorage) and does not ask again.
        driver.refresh()
        wait_for(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, '#program tbody tr[data-row]')) == 3,
                 'after a reload the token is still sent')
        check(not driver.find_element(By.ID, 'token-form').is_displayed(), 'the token is asked once')
        errors = console_errors(driver)
        check(not errors, 'no errors in the browser\'s console but the 401: %s' % errors)
    finally:
        serve.stop()


def main():
    os.makedirs(out_dir, exist_ok=True)
    driver = browser()
    try:
        relays_and_run(driver)
        token_asked_once(driver)
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print('%d check(s) failed' % len(failures))
        return 1
    print('screenshots in ' + out_dir)
    return 0


sys.exit(main())
