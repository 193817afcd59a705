#!/usr/bin/env python3
"""lexaro-cli serve through a real HTTP client: every endpoint's answers, the access checks,
the limits, the event stream and TLS. Each test starts its own serve on a free loopback port
with the simulated parallel port (registers in a file) and stops it.

Usage: serve_http_test.py LEXARO_CLI_BESIDE_SIMULATED_PORT_LIBRARY
"""

import http.client
import json
import os
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CLI = None
DATA_REGISTER = 0x378


def read_register(path, n):
    with open(path, "rb") as f:
        f.seek(2 * n)
        data = f.read(2)
    return data[0] | data[1] << 8


class Serve:
    """One lexaro-cli serve, stopped by SIGTERM at the end."""

    def __init__(self, folder, args=(), env=None, program=None, expect_listening=True):
        self.folder = folder
        self.registers = os.path.join(folder, "registers")
        with open(self.registers, "wb") as f:
            f.write(bytes(2 * 0x400))
        self.file = os.path.join(folder, "porch.lxp")
        if program is not None:
            with open(self.file, "w") as f:
                f.write(program)
        environment = dict(os.environ, LEXARO_SIMPORT=self.registers)
        environment.update(env or {})
        self.err_path = os.path.join(folder, "serve.err")
        self.err = open(self.err_path, "w+")
        command = [CLI, "serve", self.file, "--port", "lpt1", "--listen", "127.0.0.1:0"]
        self.process = subprocess.Popen(command + list(args), env=environment,
                                        stdout=subprocess.DEVNULL, stderr=self.err)
        self.port = None
        self.scheme = "http"
        if expect_listening:
            self.wait_listening()

    def wait_listening(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            for line in self.stderr().splitlines():
                if line.startswith("serve: listening on "):
                    url = line[len("serve: listening on "):]
                    self.scheme = url.split(":")[0]
                    self.port = int(url.rstrip("/").rsplit(":", 1)[1])
                    return
            if self.process.poll() is not None:
                raise AssertionError("serve ended: " + self.stderr())
            time.sleep(0.02)
        raise AssertionError("serve did not listen: " + self.stderr())

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=20)
        self.err.close()
        return status

    def connection(self, timeout=10):
        if self.scheme == "https":
            context = ssl.create_default_context(cafile=os.path.join(self.folder, "cert.pem"))
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout,
                                               context=context)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, content_type=None, headers=None):
        """(status, headers, body as text) of one request on a connection of its own."""
        connection = self.connection()
        all_headers = dict(headers or {})
        if content_type:
            all_headers["Content-Type"] = content_type
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            all_headers.setdefault("Content-Type", "application/json")
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        data = response.read().decode("utf-8", "replace")
        connection.close()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, data

    def json(self, method, path, body=None, **kw):
        status, headers, data = self.request(method, path, body, **kw)
        return status, json.loads(data) if data else None

    def state(self, **kw):
        status, state = self.json("GET", "/api/state", **kw)
        assert status == 200, (status, state)
        return state

    def data_register(self):
        return read_register(self.registers, DATA_REGISTER) & 0xFF


class EventStream:
    """A client of /api/events on a raw socket: the events as (id, event, data) tuples."""

    def __init__(self, port, query="", headers=(), read=True, receive_buffer=None):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.connect(("127.0.0.1", port))
        request = "GET /api/events%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % (query, port)
        for header in headers:
            request += header + "\r\n"
        self.socket.sendall((request + "\r\n").encode())
        self.buffer = b""
        self.header = None
        self.events = []
        self.closed = False
        self.lock = threading.Lock()
        if read:
            self.thread = threading.Thread(target=self.read_all, daemon=True)
            self.thread.start()

    def read_all(self):
        self.socket.settimeout(30)
        try:
            while True:
                data = self.socket.recv(65536)
                if not data:
                    break
                self.take(data)
        except OSError:
            pass
        self.closed = True

    def take(self, data):
        with self.lock:
            self.buffer += data
            if self.header is None and b"\r\n\r\n" in self.buffer:
                self.header, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
            while self.header is not None and b"\n\n" in self.buffer:
                block, self.buffer = self.buffer.split(b"\n\n", 1)
                fields = {}
                for line in block.decode().split("\n"):
                    if line.startswith(":"):
                        continue
                    name, _, value = line.partition(": ")
                    fields[name] = value
                if "event" in fields:
                    self.events.append((int(fields["id"]), fields["event"],
                                        json.loads(fields["data"])))

    def wait_for(self, predicate, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                found = [e for e in self.events if predicate(e)]
            if found:
                return found[0]
            time.sleep(0.01)
        raise AssertionError("no such event among %r" % self.events[-10:])

    def snapshot(self):
        with self.lock:
            return list(self.events)

    def close(self):
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()


BLINK = ("looping = 0\r\n"
         "StateChange = 0.000000000 0.000000000 FFFE0001 0\r\n"
         "StateChange = -3600.000000000 0.000000000 FFFE0000 0\r\n")


class ServeTestCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.folder = self.temp.name
        self.servers = []

    def tearDown(self):
        for serve in self.servers:
            if serve.process.poll() is None:
                serve.process.kill()
                serve.process.wait()
        self.temp.cleanup()

    def serve(self, *args, **kw):
        serve = Serve(self.folder, args, **kw)
        self.servers.append(serve)
        return serve


class EndpointTest(ServeTestCase):
    def test_every_endpoint_answers_as_documented(self):
        serve = self.serve(program=BLINK)
        with open(serve.file, "rb") as f:
            saved_before = f.read()
        state = serve.state()
        for field in ("relays", "running", "row", "loop", "seconds", "port", "timing", "name",
                      "file", "revision"):
            self.assertIn(field, state)
        self.assertEqual(state["relays"], "00000000")
        self.assertFalse(state["running"])
        self.assertIsNone(state["row"])
        self.assertEqual(state["port"], {"label": "Port: LPT1 (0378)", "connected": True})

        program_json = {"loop": False, "entries": [
            {"start": 0, "interval": 0.5, "iterations": 3, "relays": "~-------"}]}
        cases = [
            # method, path, body, content type, status, error text part
            ("GET", "/api/nothing", None, None, 404, "no such resource"),
            ("DELETE", "/api/state", None, None, 405, "allowed: GET"),
            ("GET", "/api/relays", None, None, 405, "allowed: POST"),
            ("GET", "/api/state?x=1", None, None, 400, "unknown parameter"),
            ("POST", "/api/run/start?at=now", None, None, 400, "unknown parameter 'at'"),
            ("GET", "/api/simulate?for=%zz", None, None, 400, "%-escape"),
            ("POST", "/api/relays", '{"pattern":"1-0-~~--"', "application/json", 400, "not JSON"),
            ("POST", "/api/relays", '["1-------"]', "application/json", 400, "JSON object"),
            ("POST", "/api/relays", '{"pattern":"12345678"}', "application/json", 400,
             "eight characters"),
            ("POST", "/api/relays", '{"pattern":"1-------","x":1}', "application/json", 400,
             "unknown field 'x'"),
            ("POST", "/api/relays", '{"pattern":"1-------"}', "text/plain", 415, "application/json"),
            ("PUT", "/api/loop", '{"loop":"yes"}', "application/json", 400, "true or false"),
            ("POST", "/api/run/start", '{"now":true}', "application/json", 400, "unknown field"),
            ("PUT", "/api/program", "<program/>", "application/xml", 415, "text/plain"),
            ("PUT", "/api/program", '{"entries":[{"start":"soon","relays":"1-------"}]}',
             "application/json", 400, "'start' must be a number"),
            ("PUT", "/api/program", '{"entries":[{"start":0,"relays":"1-------","colour":1}]}',
             "application/json", 400, "unknown field 'colour'"),
            ("PUT", "/api/program", '{"entries":[{"start":0}]}', "application/json", 400,
             "'relays' or 'pattern'"),
            ("PUT", "/api/program", '{"entries":[],"owner":"me"}', "application/json", 400,
             "unknown field 'owner'"),
            ("PUT", "/api/program?stop=2", '{"entries":[]}', "application/json", 400, "'stop'"),
            ("GET", "/api/simulate?from=yesterday", None, None, 400, "from:"),
            ("GET", "/api/simulate?for=10q", None, None, 400, "for:"),
            ("GET", "/api/simulate?for=1000000000w", None, None, 400, "9999-12-31"),
            ("GET", "/api/timeline.svg?width=10", None, None, 400, "width"),
        ]
        for method, path, body, content_type, status, text in cases:
            with self.subTest(method=method, path=path, body=body):
                got, headers, data = serve.request(method, path, body, content_type)
                self.assertEqual(got, status, data)
                self.assertEqual(headers["content-type"], "application/json")
                self.assertIn(text, json.loads(data)["error"])
                if status == 405:
                    self.assertIn("allow", headers)
        # None of them changed anything.
        self.assertEqual(serve.state(), state)
        with open(serve.file, "rb") as f:
            self.assertEqual(f.read(), saved_before)
        self.assertEqual(serve.data_register(), 0)

        # The relays, as set's RELAYS, reach the port's data register.
        status, state = serve.json("POST", "/api/relays", {"pattern": "1-1-~~--"})
        self.assertEqual(status, 200, state)
        self.assertEqual(state["relays"], "10101100")
        self.assertEqual(serve.data_register(), 0b00110101)
        status, state = serve.json("PUT", "/api/loop", {"loop": True})
        self.assertEqual((status, state["loop"]), (200, True))

        status, program = serve.json("GET", "/api/program")
        self.assertEqual(status, 200)
        self.assertEqual(program["revision"], 1)
        self.assertEqual([e["relays"] for e in program["entries"]], ["1-------", "0-------"])

        # A program as JSON: saved to FILE, answered, announced.
        events = EventStream(serve.port)
        events.wait_for(lambda e: e[1] == "state")
        status, program = serve.json("PUT", "/api/program", program_json)
        self.assertEqual(status, 200, program)
        self.assertEqual(program["revision"], 2)
        self.assertEqual(program["loop"], False)
        self.assertEqual(program["entries"][0]["relays"], "~-------")
        self.assertEqual(program["entries"][0]["iterations"], 3)
        with open(serve.file, "rb") as f:
            self.assertIn(b"StateChange = 0.000000000 0.500000000 FFFF0001 3\r\n", f.read())
        self.assertEqual(events.wait_for(lambda e: e[1] == "program")[2], {"revision": 2})
        # What GET gives can be put back as it is.
        status, again = serve.json("PUT", "/api/program", program)
        self.assertEqual((status, again["entries"]), (200, program["entries"]))

        # A dry run and its picture.
        status, dry = serve.json("GET", "/api/simulate?from=2026-12-24T18:00&for=10s")
        self.assertEqual(status, 200, dry)
        self.assertEqual([f["relays"][0] for f in dry["firings"]], ["1", "0", "1", "0"])
        self.assertEqual(dry["firings"][1]["at"], "2026-12-24 18:00:00.500")
        self.assertEqual(dry["warnings"], [])
        status, headers, svg = serve.request("GET",
                                             "/api/timeline.svg?from=2026-12-24T18:00&for=10s")
        self.assertEqual((status, headers["content-type"]), (200, "image/svg+xml"))
        self.assertIn("<svg", svg)

        # The run: start, a program refused while it runs unless asked to stop, step, stop.
        status, state = serve.json("POST", "/api/run/start")
        self.assertEqual((status, state["running"]), (200, True))
        self.assertEqual(events.wait_for(lambda e: e[1] == "run")[2],
                         {"running": True, "reason": "start"})
        firing = events.wait_for(lambda e: e[1] == "firing")[2]
        self.assertEqual((firing["row"], firing["relays"][0]), (1, "0"))
        status, error = serve.json("PUT", "/api/program", program_json)
        self.assertEqual(status, 409, error)
        self.assertTrue(serve.state()["running"])
        status, program = serve.json("PUT", "/api/program?stop=1", program_json)
        self.assertEqual(status, 200, program)
        self.assertFalse(serve.state()["running"])
        self.assertEqual(events.wait_for(lambda e: e[1] == "run" and not e[2]["running"])[2],
                         {"running": False, "reason": "stop"})
        before = serve.state()["relays"]
        status, state = serve.json("POST", "/api/run/step", {})
        self.assertEqual((status, state["row"]), (200, 1))
        self.assertNotEqual(state["relays"][0], before[0])
        status, state = serve.json("POST", "/api/run/start", "")
        self.assertEqual(status, 200)
        events.wait_for(lambda e: e[1] == "run" and e[2]["reason"] == "end", timeout=10)
        self.assertFalse(serve.state()["running"])
        status, state = serve.json("POST", "/api/run/stop")
        self.assertEqual((status, state["running"]), (200, False))

        # The lxp text, read by the file reader.
        status, program = serve.json("PUT", "/api/program", BLINK, content_type="text/plain")
        self.assertEqual(status, 200, program)
        self.assertEqual([e["relays"] for e in program["entries"]], ["1-------", "0-------"])
        events.close()
        self.assertEqual(serve.stop(), 128 + signal.SIGTERM)

    def test_bodies_and_headers_beyond_the_limits_are_refused_without_effect(self):
        serve = self.serve(program=BLINK)
        state = serve.state()
        big = json.dumps({"loop": True, "entries": [
            {"start": 0, "relays": "11111111", "kind": "x" * 1000}] * 300})
        self.assertGreater(len(big), 256 * 1024)
        status, _, data = serve.request("PUT", "/api/program", big, "application/json")
        self.assertEqual(status, 413, data)
        status, _, data = serve.request("POST", "/api/relays", '{"pattern":"11111111"}' +
                                        " " * (300 * 1024), "application/json")
        self.assertEqual(status, 413, data)
        status, _, data = serve.request("GET", "/api/state", headers={"X-Big": "y" * 20000})
        self.assertEqual(status, 431, data)
        # A malformed request line.
        with socket.create_connection(("127.0.0.1", serve.port), timeout=10) as raw:
            raw.sendall(b"GET /api/state HTTP/9\r\n\r\n")
            self.assertIn(b" 400 ", raw.recv(4096))
        self.assertEqual(serve.state(), state)
        self.assertEqual(serve.data_register(), 0)

    def test_requests_and_connections_beyond_the_limits_are_refused(self):
        serve = self.serve()
        # 256 connections open: the next one is answered 503.
        idle = [socket.create_connection(("127.0.0.1", serve.port)) for _ in range(256)]
        time.sleep(0.3)
        status, _, data = serve.request("GET", "/api/state")
        self.assertEqual(status, 503, data)
        for s in idle:
            s.close()
        time.sleep(0.3)
        self.assertEqual(serve.request("GET", "/api/state")[0], 200)
        # More than a burst of 200 at once (pipelined, so that a slow build answers them faster
        # than the bucket fills): the rest is refused until the bucket fills again.
        time.sleep(2.1)  # the bucket full again after the connections above
        count = 500
        request = b"GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n"
        last = b"GET /api/state HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
        answers = b""
        with socket.create_connection(("127.0.0.1", serve.port), timeout=30) as raw:
            raw.sendall(request * (count - 1) + last)
            while chunk := raw.recv(1 << 20):
                answers += chunk
        self.assertEqual(answers.count(b"HTTP/1.1 "), count)
        self.assertGreater(answers.count(b"HTTP/1.1 429 "), 0)
        self.assertGreaterEqual(answers.count(b"HTTP/1.1 200 "), 200)


class StartAndCalendarTest(ServeTestCase):
    def test_start_at_once_catches_up_a_time_of_day_gone_by(self):
        # Relay 1 on at a time of day two minutes ago: it has passed today (or yesterday, just
        # after midnight), so a plain --start has nothing to wait for, while --catch-up switches
        # the relay as the program left it and waits for tomorrow's firing.
        now = time.localtime()
        seconds = (now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec - 120) % 86400
        program = ("looping = 0\r\n"
                   f"StateChange = {seconds / 86400:.9f} 0 FFFE0001 0\r\n")
        plain = self.serve("--start", program=program)
        self.assertFalse(plain.state()["running"])
        self.assertIn("not started: nothing to run", plain.stderr())
        self.assertEqual(plain.stop(), 128 + signal.SIGTERM)
        caught_up = self.serve("--start", "--catch-up", program=program)
        state = caught_up.state()
        self.assertTrue(state["running"])
        self.assertEqual(state["relays"], "10000000")
        self.assertEqual(caught_up.data_register() & 1, 1)
        self.assertIn("caught up: relays 10000000", caught_up.stderr())

    def test_days_sun_and_location_go_through_the_program_json(self):
        serve = self.serve()
        program = {"loop": False, "location": {"latitude": 52.52, "longitude": 13.405},
                   "entries": [
                       {"start": 0.270833333, "days": "Mo-Fr", "relays": "1-------"},
                       {"start": 0.75, "sun": "set-00:30", "relays": "-1------"}]}
        status, answer = serve.json("PUT", "/api/program", program)
        self.assertEqual(status, 200, answer)
        self.assertEqual(answer["location"], {"latitude": 52.52, "longitude": 13.405})
        self.assertEqual([e.get("days") for e in answer["entries"]], ["Mo-Fr", None])
        self.assertEqual([e.get("sun") for e in answer["entries"]], [None, "set-00:30"])
        with open(serve.file) as f:
            saved = f.read()
        self.assertIn("Location = 52.52 13.405", saved)
        self.assertIn(" days=Mo-Fr", saved)
        self.assertIn(" sun=set-00:30", saved)
        for body, error in (
                ({"entries": [{"start": 0.75, "sun": "set", "relays": "1-------"}]}, "Location"),
                ({"entries": [{"start": 0.5, "days": "Xy", "relays": "1-------"}]}, "'days'"),
                ({"entries": [{"start": 0.5, "sun": "noon", "relays": "1-------"}]}, "'sun'"),
                ({"location": {"latitude": 95, "longitude": 0}, "entries": []}, "'location'")):
            status, answer = serve.json("PUT", "/api/program", body)
            self.assertEqual(status, 400, body)
            self.assertIn(error, answer["error"])
        with open(serve.file) as f:
            self.assertEqual(f.read(), saved)


class AccessTest(ServeTestCase):
    def test_token_file_guards_the_api_but_not_the_page(self):
        web = os.path.join(self.folder, "web")
        os.mkdir(web)
        with open(os.path.join(web, "index.html"), "w") as f:
            f.write("<!doctype html><title>relays</title>")
        token_file = os.path.join(self.folder, "token")
        serve = self.serve("--token-file", token_file, "--web-root", web)
        self.assertEqual(os.stat(token_file).st_mode & 0o777, 0o600)
        with open(token_file) as f:
            token = f.read().strip()
        self.assertRegex(token, "^[0-9a-f]{64}$")
        self.assertNotIn(token, serve.stderr())
        for headers, status in [({}, 401), ({"Authorization": "Bearer wrong"}, 401),
                                ({"Authorization": "Bearer " + token[:-1]}, 401),
                                ({"Authorization": "Basic " + token}, 401),
                                ({"Authorization": "Bearer " + token}, 200)]:
            with self.subTest(headers=headers):
                got, response_headers, data = serve.request("GET", "/api/state", headers=headers)
                self.assertEqual(got, status, data)
                self.assertNotIn(token, data)
                if status == 401:
                    self.assertTrue(response_headers["www-authenticate"].startswith("Bearer"))
        status, _, _ = serve.request("POST", "/api/relays", {"pattern": "11111111"})
        self.assertEqual(status, 401)
        self.assertEqual(serve.data_register(), 0)
        self.assertEqual(serve.request("GET", "/")[0], 200)
        # The event stream takes the token in the query, as EventSource cannot send headers.
        refused = EventStream(serve.port, "?token=wrong")
        refused.thread.join(10)
        self.assertIn(b" 401 ", refused.header or refused.buffer)
        events = EventStream(serve.port, "?token=" + token)
        events.wait_for(lambda e: e[1] == "state")
        events.close()
        serve.stop()
        self.assertNotIn(token, serve.stderr())

        # A token file others may read is refused; an existing private one is used as it is.
        os.chmod(token_file, 0o644)
        refused = self.serve("--token-file", token_file, expect_listening=False)
        self.assertEqual(refused.process.wait(timeout=20), 2)
        self.assertIn("may be read by others", refused.stderr())
        os.chmod(token_file, 0o600)
        again = self.serve("--token-file", token_file)
        self.assertEqual(again.request("GET", "/api/state",
                                       headers={"Authorization": "Bearer " + token})[0], 200)

    def test_listening_beyond_loopback_makes_a_token_file(self):
        state_home = os.path.join(self.folder, "state")
        serve = Serve(self.folder, (), env={"XDG_STATE_HOME": state_home,
                                            "STATE_DIRECTORY": ""}, expect_listening=False)
        self.servers.append(serve)
        # The last --listen counts.
        serve.process.kill()
        serve.process.wait()
        serve = self.serve("--listen", "0.0.0.0:0",
                           env={"XDG_STATE_HOME": state_home, "STATE_DIRECTORY": ""})
        token_file = os.path.join(state_home, "lexaro", "token")
        self.assertIn(token_file, serve.stderr())
        self.assertEqual(os.stat(token_file).st_mode & 0o777, 0o600)
        with open(token_file) as f:
            token = f.read().strip()
        self.assertNotIn(token, serve.stderr())
        self.assertEqual(serve.request("GET", "/api/state")[0], 401)
        self.assertEqual(serve.request("GET", "/api/state",
                                       headers={"Authorization": "Bearer " + token})[0], 200)

    def test_a_rebinding_host_is_refused(self):
        serve = self.serve("--allow-host", "porch.local")
        for host, status in [("evil.example", 403), ("evil.example:%d" % serve.port, 403),
                             ("localhost.evil.example", 403), ("", 403),
                             ("127.0.0.1:1", 403),
                             ("127.0.0.1:%d" % serve.port, 200),
                             ("localhost:%d" % serve.port, 200), ("localhost", 200),
                             ("porch.local:%d" % serve.port, 200), ("PORCH.local", 200)]:
            with self.subTest(host=host):
                got, _, data = serve.request("GET", "/api/state", headers={"Host": host})
                self.assertEqual(got, status, data)
        got, _, _ = serve.request("POST", "/api/relays", {"pattern": "11111111"},
                                  headers={"Host": "evil.example"})
        self.assertEqual(got, 403)
        self.assertEqual(serve.data_register(), 0)

    def test_static_files_stay_inside_the_web_folder(self):
        web = os.path.join(self.folder, "web")
        os.mkdir(web)
        os.mkdir(os.path.join(web, "img"))
        with open(os.path.join(web, "index.html"), "w") as f:
            f.write("<!doctype html><title>relays</title>")
        with open(os.path.join(web, "app.js"), "w") as f:
            f.write("'use strict';")
        with open(os.path.join(self.folder, "secret.txt"), "w") as f:
            f.write("the-secret-content")
        os.symlink(os.path.join(self.folder, "secret.txt"), os.path.join(web, "link.txt"))
        os.symlink(self.folder, os.path.join(web, "img", "up"))
        serve = self.serve("--web-root", web)
        for path, status, content_type in [
                ("/", 200, "text/html; charset=utf-8"),
                ("/index.html", 200, "text/html; charset=utf-8"),
                ("/app.js", 200, "text/javascript; charset=utf-8"),
                ("/../secret.txt", 404, None), ("/%2e%2e/secret.txt", 404, None),
                ("/img/..%2f..%2fsecret.txt", 404, None), ("/img/%2e%2e/%2e%2e/secret.txt", 404, None),
                ("/link.txt", 404, None), ("/img/up/secret.txt", 404, None),
                ("/img", 404, None), ("/nothing.html", 404, None), ("/%00", 404, None)]:
            with self.subTest(path=path):
                with socket.create_connection(("127.0.0.1", serve.port), timeout=10) as raw:
                    raw.sendall(("GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
                                 % path).encode())
                    answer = b""
                    while chunk := raw.recv(65536):
                        answer += chunk
                self.assertIn(b" %d " % status, answer.split(b"\r\n")[0])
                self.assertNotIn(b"the-secret-content", answer)
                if content_type:
                    self.assertIn(b"Content-Type: " + content_type.encode(), answer)
        self.assertEqual(serve.request("POST", "/index.html", "x", "text/plain")[0], 405)
        status, headers, body = serve.request("HEAD", "/app.js")
        self.assertEqual((status, body, headers["content-length"]), (200, "", "13"))


class EventTest(ServeTestCase):
    FAST = {"loop": False, "entries": [
        {"start": 0, "interval": 0.005, "iterations": 0, "relays": "~-------"}]}

    def test_a_client_that_never_reads_blocks_neither_others_nor_the_firings(self):
        serve = self.serve()
        self.assertEqual(serve.json("PUT", "/api/program", self.FAST)[0], 200)
        stalled = [EventStream(serve.port, read=False, receive_buffer=4096) for _ in range(3)]
        reader = EventStream(serve.port)
        reader.wait_for(lambda e: e[1] == "state")
        self.assertEqual(serve.json("POST", "/api/run/start")[0], 200)
        time.sleep(4)
        # Requests are answered at once meanwhile.
        started = time.monotonic()
        self.assertEqual(serve.request("GET", "/api/state")[0], 200)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(serve.json("POST", "/api/run/stop")[0], 200)
        events = reader.snapshot()
        firings = [e[2] for e in events if e[1] == "firing"]
        # Every 5 ms for about four seconds; a loaded machine may fall behind a little.
        self.assertGreater(len(firings), 400)
        # Small lateness; the bound on the slowest is loose, as a loaded machine (the simulated
        # port writes a file) may hold a firing up now and then, but a firing that waited for
        # the stalled clients would wait for seconds.
        lateness = sorted(f["late_ms"] for f in firings)
        self.assertLess(statistics.median(lateness), 5.0)
        self.assertLess(lateness[int(len(lateness) * 0.99)], 200.0)
        ids = [e[0] for e in events]
        self.assertEqual(ids[1:], list(range(ids[1], ids[1] + len(ids) - 1)))
        # The stalled clients were dropped: what they hold ends, the connection closed.
        for client in stalled:
            client.socket.settimeout(10)
            received = 0
            while chunk := client.socket.recv(1 << 20):
                received += len(chunk)
            self.assertLess(received, len("".join(json.dumps(f) for f in firings)))
            client.close()
        reader.close()

    def test_last_event_id_resumes_from_the_history(self):
        serve = self.serve()
        self.assertEqual(serve.json("PUT", "/api/program", self.FAST)[0], 200)
        first = EventStream(serve.port)
        first.wait_for(lambda e: e[1] == "state")
        serve.json("POST", "/api/relays", {"pattern": "1-------"})
        serve.json("POST", "/api/relays", {"pattern": "-1------"})
        serve.json("PUT", "/api/loop", {"loop": True})
        last = first.wait_for(lambda e: e[1] == "state" and e[2]["loop"])
        first.close()
        relays = [e for e in first.snapshot() if e[1] == "relays"]
        self.assertEqual([e[2]["relays"] for e in relays], ["10000000", "11000000"])

        resumed = EventStream(serve.port, headers=["Last-Event-ID: %d" % relays[0][0]])
        got = resumed.wait_for(lambda e: e[0] == last[0])
        self.assertEqual([e[0] for e in resumed.snapshot()], [relays[1][0], last[0]])
        self.assertEqual(got[2]["loop"], True)
        resumed.close()

        # More than the history holds: a fresh state instead.
        serve.json("POST", "/api/run/start")
        watcher = EventStream(serve.port)
        watcher.wait_for(lambda e: e[0] > relays[0][0] + 1100, timeout=30)
        serve.json("POST", "/api/run/stop")
        late = EventStream(serve.port, headers=["Last-Event-ID: %d" % relays[0][0]])
        first_event = late.wait_for(lambda e: True)
        self.assertEqual(first_event[1], "state")
        self.assertFalse(first_event[2]["running"])
        late.close()
        watcher.close()


class TlsTest(ServeTestCase):
    def test_https_with_a_self_signed_certificate(self):
        cert = os.path.join(self.folder, "cert.pem")
        key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", cert, "-days", "1", "-subj", "/CN=localhost", "-addext",
                        "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                       check=True, capture_output=True)
        serve = self.serve("--tls-cert", cert, "--tls-key", key)
        self.assertEqual(serve.scheme, "https")
        self.assertIn("serve: listening on https://127.0.0.1:%d/" % serve.port, serve.stderr())
        status, state = serve.json("POST", "/api/relays", {"pattern": "--1-----"})
        self.assertEqual((status, state["relays"]), (200, "00100000"))
        self.assertEqual(serve.data_register(), 0b100)
        # Plain HTTP on the TLS port gets no answer.
        with socket.create_connection(("127.0.0.1", serve.port), timeout=10) as raw:
            raw.sendall(b"GET /api/state HTTP/1.1\r\nHost: localhost\r\n\r\n")
            try:
                answer = raw.recv(4096)
            except ConnectionResetError:
                answer = b""
            self.assertNotIn(b"relays", answer)
        self.assertEqual(serve.stop(), 128 + signal.SIGTERM)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main(verbosity=2)
