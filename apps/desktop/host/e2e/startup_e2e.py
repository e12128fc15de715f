#!/usr/bin/env python3
"""End-to-end: the real program under a display, driven through WebKitWebDriver.

  startup_e2e.py --binary build/bin/lumivane --catalog-header modules/catalog/include/lumivane/catalog/database.h

Needs a 1920x1080 display (ctest runs each end-to-end test on its own Xvfb display, e2e/own_display.sh).
"""

import os
import re
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import Program, WebDriverError, parse_test_options  # noqa: E402

OPTIONS = None


def latest_migration():
    with open(OPTIONS.catalog_header) as f:
        return int(re.search(r"kSupportedSchemaVersion\s*=\s*(\d+)", f.read()).group(1))


class StartedProgram(unittest.TestCase):
    """One run of the program: start, page calls, database, window size, close."""

    def setUp(self):
        self.program = Program(OPTIONS.binary)
        self.addCleanup(self.cleanup)

    def cleanup(self):
        self.program.close()
        if os.environ.get("LUMIVANE_E2E_KEEP"):
            print(f"kept {self.program.work}", file=sys.stderr)
        else:
            shutil.rmtree(self.program.work, ignore_errors=True)

    def window_rect(self, expected, timeout=10):
        deadline = time.time() + timeout
        rect = None
        while time.time() < deadline:
            rect = self.program.session_request("GET", "/window/rect")
            if (rect["width"], rect["height"]) == expected:
                break
            time.sleep(0.1)
        return rect

    def test_start_commands_database_size_and_close(self):
        p = self.program
        p.wait_for_page()

        # The bridge is in place, frozen, and knows its window.
        self.assertEqual(
            p.execute("return [Object.isFrozen(window.lumivane), window.lumivane.windowLabel,"
                      " Object.keys(window).includes('__lumivaneEmit')];"),
            [True, "main", False],
        )

        # A synchronous command round-trips through the dispatcher.
        answer = p.invoke("app_info")
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["value"]["identifier"], "com.rumaxel.lumivane")
        self.assertEqual(answer["value"]["version"], "0.1.1")
        self.assertEqual(os.path.realpath(answer["value"]["dataDir"]), os.path.realpath(p.data_dir))

        # Asynchronous commands answer from worker threads; overlapping calls each get their own answer.
        together = p.execute_async(
            "const done = arguments[0];"
            "Promise.all([window.lumivane.invoke('catalog_list', {}), window.lumivane.invoke('catalog_list', {}),"
            "             window.lumivane.invoke('app_info', {})]).then(done, (e) => done({ error: e }));")
        self.assertIsInstance(together, list, together)
        self.assertEqual(together[0], [])
        self.assertEqual(together[1], [])
        self.assertEqual(together[2]["name"], "Lumivane")

        # Failures keep their form: a command error object, the host's plain not-found text, a refused operation.
        failed = p.invoke("diagnostics_fail")
        self.assertEqual(failed, {"ok": False, "error": {"code": "INTERNAL",
                                                          "message": "diagnostic failure requested by the caller"}})
        missing = p.invoke("App_info")
        self.assertFalse(missing["ok"])
        self.assertIsInstance(missing["error"], str)
        self.assertIn("App_info", missing["error"])
        refused = p.invoke("window.destroy", kind="host")
        self.assertFalse(refused["ok"])
        self.assertEqual(p.invoke("deepLink.current", kind="host"), {"ok": True, "value": None})
        self.assertEqual(p.invoke("window.isMaximized", kind="host"), {"ok": True, "value": False})

        # Events from the host reach the page's listeners.
        self.assertTrue(p.execute_async(
            "const done = arguments[0];"
            "const stop = window.lumivane.listen('e2e-probe', (payload) => { stop(); done(payload === null); });"
            "window.__lumivaneEmit('e2e-probe', null);"))

        # The document's security policy is in force: an inline script does not run.
        self.assertTrue(p.execute(
            "const s = document.createElement('script'); s.textContent = 'window.__e2eInline = 1;';"
            "document.head.appendChild(s); return window.__e2eInline === undefined;"))

        # The page may not leave the app origin.
        p.execute("window.location.href = 'https://example.invalid/'; return null;")
        time.sleep(0.5)
        self.assertTrue(p.execute("return location.href.startsWith('lumivane://localhost/');"))

        # The catalogue was created and migrated to the newest version.
        db_path = os.path.join(p.data_dir, "lumivane-catalog.db")
        self.assertTrue(os.path.isfile(db_path))
        db = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
        try:
            versions = [row[0] for row in db.execute("SELECT version FROM schema_migrations ORDER BY version")]
        finally:
            db.close()
        self.assertEqual(versions, list(range(1, latest_migration() + 1)))

        # On a 1920x1080 screen at scale 1 the window is 1766x950, centred.
        rect = self.window_rect((1766, 950))
        self.assertEqual((rect["width"], rect["height"]), (1766, 950), rect)
        self.assertEqual((rect["x"], rect["y"]), ((1920 - 1766) // 2, (1080 - 950) // 2), rect)

        # Closing the last window ends the process with status 0.
        try:
            p.execute("window.lumivane.host('window.close'); return null;")
        except WebDriverError:
            pass  # the window may be gone before the driver hears back
        self.assertEqual(p.wait_for_exit(), 0)
        # The catalogue was closed on the way out: its write-ahead log is folded back into the database.
        self.assertFalse(os.path.exists(db_path + "-wal"))


class StartFailure(unittest.TestCase):
    def test_without_a_display_the_start_fails_with_status_1(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["LUMIVANE_DATA_DIR"] = "/nonexistent/never-created"
        result = subprocess.run([OPTIONS.binary], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith("Lumivane failed to start: "), result.stderr)
        self.assertIn("Lumivane failed to start", result.stdout)  # the ERROR event passes the default filter
        self.assertFalse(os.path.exists("/nonexistent/never-created"))

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display")
    def test_a_catalogue_that_cannot_be_created_stops_the_start(self):
        env = dict(os.environ, LUMIVANE_DATA_DIR="/proc/lumivane-e2e/data")
        result = subprocess.run([OPTIONS.binary], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("Lumivane setup failed: ", result.stderr)
        self.assertIn("catalog operation failed", result.stdout)


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--catalog-header")
    unittest.main(argv=argv, verbosity=2)
