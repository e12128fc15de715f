"""A minimal W3C WebDriver client for WebKitWebDriver, standard library only.

Used by the end-to-end tests and the benchmarks to start the real program and drive its page.
"""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

DRIVER = "/usr/bin/WebKitWebDriver"

# Records the program's exit status, which the driver never reports: the driver starts this wrapper as the
# "browser", the wrapper starts the program, forwards termination and writes the status to a file.
WRAPPER = r'''#!/usr/bin/env python3
import os, signal, subprocess, sys
import time
started = time.time()
child = subprocess.Popen([os.environ["LUMIVANE_E2E_BINARY"]] + sys.argv[1:])
with open(os.environ["LUMIVANE_E2E_PID_FILE"], "w") as f:
    f.write(f"{child.pid} {started!r}")
def forward(signum, frame):
    child.send_signal(signum)
signal.signal(signal.SIGTERM, forward)
signal.signal(signal.SIGINT, forward)
code = child.wait()
with open(os.environ["LUMIVANE_E2E_EXIT_FILE"], "w") as f:
    f.write(str(code))
sys.exit(code if code >= 0 else 128 - code)
'''


class WebDriverError(RuntimeError):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """The real program started by WebKitWebDriver, with a private data folder."""

    def __init__(self, binary, extra_env=None, args=None, data_dir=None):
        """data_dir: a data folder to reuse (a restart of the program); by default a new one in the work folder."""
        self.work = tempfile.mkdtemp(prefix="lumivane-e2e-")
        self.data_dir = data_dir if data_dir is not None else os.path.join(self.work, "data")
        self.exit_file = os.path.join(self.work, "exit-status")
        self.pid_file = os.path.join(self.work, "pid")
        wrapper = os.path.join(self.work, "lumivane-wrapper")
        with open(wrapper, "w") as f:
            f.write(WRAPPER)
        os.chmod(wrapper, 0o755)
        env = dict(os.environ)
        env.update(
            {
                "LUMIVANE_DATA_DIR": self.data_dir,
                "LUMIVANE_E2E_BINARY": binary,
                "LUMIVANE_E2E_EXIT_FILE": self.exit_file,
                "LUMIVANE_E2E_PID_FILE": self.pid_file,
            }
        )
        env.update(extra_env or {})
        self.port = free_port()
        self.driver_log = open(os.path.join(self.work, "driver.log"), "w")
        self.driver = subprocess.Popen(
            [DRIVER, f"--port={self.port}"], env=env, stdout=self.driver_log, stderr=subprocess.STDOUT
        )
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": wrapper, "args": ["--automation"] + (args or [])}
                }
            }
        }
        try:
            self._wait_for_driver()
            self.start_time = time.time()
            value = self.request("POST", "/session", caps)
            self.session = value["sessionId"]
        except BaseException:
            # The caller never gets an object to close: stop the driver and any program it started here.
            self.close()
            raise

    def _wait_for_driver(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                with urllib.request.urlopen(self.base + "/status", timeout=2) as r:
                    if json.load(r)["value"].get("ready"):
                        return
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not come up")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.load(r)["value"]
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}") from None

    def session_request(self, method, path, body=None, timeout=60):
        return self.request(method, f"/session/{self.session}{path}", body, timeout)

    def execute(self, script, *args):
        return self.session_request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self.session_request("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def wait_for_page(self, timeout=30):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                if self.execute("return document.readyState === 'complete' && typeof window.lumivane === 'object';"):
                    return
            except WebDriverError as e:
                last = e
            time.sleep(0.1)
        raise WebDriverError(f"the page did not load: {last}")

    def invoke(self, command, args=None, kind="invoke"):
        """One bridge call from the page; returns {"ok": bool, "value"/"error": ...}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            f"window.lumivane.{kind}(arguments[0], arguments[1]).then("
            "  (value) => done({ ok: true, value: value === undefined ? null : value }),"
            "  (error) => done({ ok: false, error: error }));",
            command,
            args if args is not None else {},
        )

    def wait_until(self, script, *args, timeout=30, what="condition"):
        """Runs the script until it returns something truthy; returns that value."""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            try:
                last = self.execute(script, *args)
                if last:
                    return last
            except WebDriverError as e:
                last = e
            time.sleep(0.1)
        raise WebDriverError(f"timed out waiting for {what}: last answer {last!r}")

    # ---- elements, as a user meets them

    ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

    def find_elements(self, css):
        found = self.session_request("POST", "/elements", {"using": "css selector", "value": css})
        return [item[self.ELEMENT_KEY] for item in found]

    def element_text(self, element):
        """The element's rendered text (what a user can read)."""
        return self.session_request("GET", f"/element/{element}/text")

    def click(self, element):
        """A real click through the driver: pointer events at the element's centre."""
        self.session_request("POST", f"/element/{element}/click", {})

    def send_keys(self, element, text):
        """Types into the element as a user would; "\\ue007" is the Enter key."""
        self.session_request("POST", f"/element/{element}/value", {"text": text})

    def screenshot(self, path):
        """Saves the page's viewport as a PNG file; returns the PNG bytes."""
        data = base64.b64decode(self.session_request("GET", "/screenshot"))
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return data

    def _pid_record(self):
        try:
            with open(self.pid_file) as f:
                pid, started = f.read().split()
                return int(pid), float(started)
        except (OSError, ValueError):
            return None

    def program_pid(self):
        record = self._pid_record()
        return record[0] if record else None

    def program_start_time(self):
        """Wall-clock time (seconds since the epoch) at which the program's process was started."""
        record = self._pid_record()
        return record[1] if record else None

    def wait_for_exit(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.exit_file):
                with open(self.exit_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.1)
        return None

    def close(self):
        if self.session is not None:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=10)
            except Exception:
                pass
        pid = self.program_pid()
        if pid is not None and not os.path.exists(self.exit_file):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        self.driver_log.close()


class ProgramTestCase(unittest.TestCase):
    """A test of the real program on its own data folders, removed afterwards unless LUMIVANE_E2E_KEEP is set."""

    def start_program(self, binary, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.binary = binary
        self.programs = []
        self.addCleanup(self._remove_program)
        self.program = self._new_program(data_dir=None)

    def _new_program(self, data_dir):
        # The web view keeps its storage under the user's data home: a private one keeps this run apart from the
        # user's own settings and from other runs, and is shared by every start of one test.
        program = Program(self.binary, data_dir=data_dir,
                          extra_env={"XDG_DATA_HOME": os.path.join(self.root, "xdg-data")})
        self.programs.append(program)
        return program

    def close_program(self):
        """Closes the program through its window and expects a clean exit."""
        try:
            self.program.execute("window.lumivane.host('window.close'); return null;")
        except WebDriverError:
            pass  # the window may be gone before the driver hears back
        self.assertEqual(self.program.wait_for_exit(timeout=30), 0)

    def restart_program(self):
        """Closes the program and starts it again on the same data folder; returns the new one."""
        self.close_program()
        self.program = self._new_program(self.program.data_dir)
        return self.program

    def _remove_program(self):
        for program in self.programs:
            program.close()
        if os.environ.get("LUMIVANE_E2E_KEEP"):
            works = " and ".join(program.work for program in self.programs)
            print(f"kept {self.root} and {works}", file=sys.stderr)
        else:
            for program in self.programs:
                shutil.rmtree(program.work, ignore_errors=True)
            shutil.rmtree(self.root, ignore_errors=True)


def parse_test_options(*path_options):
    """The command line of an end-to-end test: --binary and the given path options, each made absolute.

    Returns the options and the arguments left for unittest.
    """
    parser = argparse.ArgumentParser()
    for name in ("--binary",) + path_options:
        parser.add_argument(name, required=True)
    options, rest = parser.parse_known_args()
    for name in ("--binary",) + path_options:
        key = name.lstrip("-").replace("-", "_")
        setattr(options, key, os.path.abspath(getattr(options, key)))
    return options, [sys.argv[0]] + rest
