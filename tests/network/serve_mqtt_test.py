#!/usr/bin/env python3
"""lexaro-cli serve --mqtt end to end: a real mosquitto broker, the simulated parallel port and a
program that fires every 20 ms. A command on the broker switches the port's register; the
broker stopped and started again mid-run leaves the firings on time and gets the state again.

usage: serve_mqtt_test.py LEXARO_CLI (the copy beside the simulated port library) MOSQUITTO"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

CLI, MOSQUITTO = sys.argv[1], sys.argv[2]
FAILURES = []
ERR_LINES = []  # serve's standard error


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False


class Broker:
    def __init__(self, folder):
        self.port = free_port()
        self.config = os.path.join(folder, "mosquitto.conf")
        with open(self.config, "w") as f:
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n"
                    "persistence false\nuser root\n")
        self.log = open(os.path.join(folder, "broker.log"), "ab")
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen([MOSQUITTO, "-c", self.config],
                                        stdout=self.log, stderr=self.log)

        def accepts():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.port)) == 0
        if not wait_until(accepts):
            raise RuntimeError("the broker did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait()


def retained(port, topic):
    """The retained payload of topic, or None."""
    r = subprocess.run(["mosquitto_sub", "-p", str(port), "-t", topic, "-C", "1", "-W", "2",
                        "--retained-only"], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def register(path, n):
    with open(path, "rb") as f:
        f.seek(2 * n)
        b = f.read(2)
    return b[0] | b[1] << 8


def main():
    folder = tempfile.mkdtemp(prefix="lexaro-serve-mqtt-")
    serve = None
    broker = None
    try:
        broker = Broker(folder)
        registers = os.path.join(folder, "registers")
        with open(registers, "wb") as f:
            f.write(bytes(2 * 0x400))
        program = os.path.join(folder, "blink.lxp")
        with open(program, "w") as f:
            f.write("Port = 378\nlooping = 0\nStateChange = 0 0.02 FFFF0001 0\n")
        env = dict(os.environ, LEXARO_SIMPORT=registers)
        serve = subprocess.Popen(
            [CLI, "serve", program, "--port", "lpt1", "--listen", "127.0.0.1:0",
             "--mqtt", f"mqtt://127.0.0.1:{broker.port}", "--name", "t"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        err_lines = ERR_LINES
        url = []

        def read_err():
            for line in serve.stderr:
                err_lines.append(line.rstrip("\n"))
                m = re.match(r"serve: listening on (http://\S+)", line)
                if m:
                    url.append(m.group(1))
        threading.Thread(target=read_err, daemon=True).start()

        def connections():
            return sum(1 for l in err_lines if l.startswith("mqtt: connected"))
        check(wait_until(lambda: url and connections() == 1), "serve listens and connects")
        base = url[0].rstrip("/")

        def api(method, path):
            request = urllib.request.Request(base + path, method=method)
            with urllib.request.urlopen(request, timeout=5) as r:
                return json.loads(r.read())

        # A set on the broker switches relay 3 in the port's register.
        subprocess.run(["mosquitto_pub", "-p", str(broker.port), "-t", "lexaro/t/relay/3/set",
                        "-m", "ON"], check=True)
        check(wait_until(lambda: register(registers, 0x378) & 0x04), "relay 3 on in the register")
        check(wait_until(lambda: retained(broker.port, "lexaro/t/relay/3/state") == "ON"),
              "relay 3's state retained ON")

        # The run: its firings, with their lateness, from the event stream.
        firings = []

        def read_events():
            with urllib.request.urlopen(base + "/api/events", timeout=30) as stream:
                event = None
                for raw in stream:
                    line = raw.decode().rstrip("\n")
                    if line.startswith("event: "):
                        event = line[7:]
                    elif line.startswith("data: ") and event == "firing":
                        firings.append(json.loads(line[6:]))
        threading.Thread(target=read_events, daemon=True).start()
        time.sleep(0.3)
        subprocess.run(["mosquitto_pub", "-p", str(broker.port), "-t", "lexaro/t/run/set",
                        "-m", "ON"], check=True)
        check(wait_until(lambda: api("GET", "/api/state")["running"]), "run/set ON starts the run")
        time.sleep(1.0)
        before_outage = len(firings)
        broker.stop()
        time.sleep(1.5)
        broker.start()
        check(wait_until(lambda: connections() >= 2, 15), "serve connects again")
        check(wait_until(lambda: retained(broker.port, "lexaro/t/run/state") == "ON"),
              "the run's state published again")
        check(retained(broker.port, "lexaro/t/relay/3/state") == "ON",
              "relay 3's state published again")
        check(retained(broker.port, "lexaro/t/availability") == "online", "online again")
        time.sleep(0.5)
        api("POST", "/api/run/stop")
        time.sleep(0.2)
        late = sorted(f["late_ms"] for f in firings)
        print(f"firings: {len(late)} ({before_outage} before the outage); "
              f"late_ms p50 {late[len(late) // 2]:.3f} max {late[-1]:.3f}")
        check(len(late) - before_outage > 50, "it kept firing through the outage")
        # Every 20 ms throughout: no firing waited for the network (generous for a loaded machine).
        check(late[-1] < 15.0, "no firing 15 ms late or more")
        check(wait_until(lambda: retained(broker.port, "lexaro/t/run/state") == "OFF"),
              "the run's end published")
    finally:
        if serve:
            serve.send_signal(signal.SIGTERM)
            try:
                serve.wait(10)
            except subprocess.TimeoutExpired:
                serve.kill()
        if broker:
            broker.stop()
        shutil.rmtree(folder, ignore_errors=True)
    if FAILURES:
        print("stderr of serve:\n" + "\n".join(ERR_LINES))
        sys.exit(1)


main()
