#!/usr/bin/env python3
"""End-to-end: a ZIP of a generated session of some hundred MB, started through the page's bridge, watched
through its progress, refused a second time while it runs, and cancelled without leaving a file behind.

  export_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None
PHOTOS = 300
PHOTO_BYTES = 2 * 1024 * 1024

START_ZIP = """
window.__zip = null;
window.lumivane.invoke('session_export_zip', arguments[0]).then(
  (value) => { window.__zip = { ok: true, value: value }; },
  (error) => { window.__zip = { ok: false, error: error }; });
return null;
"""


def make_session_folder(folder):
    """PHOTOS real JPEG heads, each followed by random bytes up to PHOTO_BYTES (readers stop at the end marker)."""
    os.makedirs(folder)
    head = os.path.join(folder, "head.jpg")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1",
                    "-q:v", "3", head], check=True)
    with open(head, "rb") as f:
        jpeg = f.read()
    os.remove(head)
    for i in range(PHOTOS):
        with open(os.path.join(folder, f"IMG_{i:04d}.JPG"), "wb") as f:
            f.write(jpeg)
            f.write(os.urandom(PHOTO_BYTES - len(jpeg)))


def digest(folder):
    """The BLAKE3 of every file in the folder, by name."""
    names = sorted(os.listdir(folder))
    run = subprocess.run(["b3sum", "--no-names"] + [os.path.join(folder, n) for n in names],
                         check=True, capture_output=True, text=True)
    return dict(zip(names, run.stdout.split()))


class ZipExport(ProgramTestCase):
    def setUp(self):
        self.start_program(OPTIONS.binary, "lumivane-e2e-export-")

    def ok(self, command, args=None):
        answer = self.program.invoke(command, args)
        self.assertTrue(answer["ok"], f"{command}: {answer}")
        return answer["value"]

    def test_zip_runs_alone_reports_progress_and_cancels_cleanly(self):
        folder = os.path.join(self.root, "Boda")
        make_session_folder(folder)
        before = digest(folder)
        p = self.program
        p.wait_for_page(timeout=60)

        session = self.ok("session_create", {"name": "Entrega"})
        self.ok("session_import", {"paths": [folder], "sessionId": session["id"], "probeMetadata": False})
        catalog_id = self.ok("session_get", {"sessionId": session["id"]})["catalogId"]
        assets = self.ok("catalog_list_assets", {"catalogId": catalog_id, "limit": 1000})
        self.assertEqual(len(assets), PHOTOS)
        ids = [a["id"] for a in sorted(assets, key=lambda a: a["fileName"])]

        out = os.path.join(self.root, "salida")
        destination = os.path.join(out, "entrega.zip")
        args = {"sessionId": session["id"], "assetIds": ids, "edited": [], "destination": destination}
        p.execute(START_ZIP, args)

        seen = []
        deadline = time.time() + 60
        while time.time() < deadline:
            snapshot = self.ok("session_export_zip_progress")
            if snapshot["running"] and snapshot["done"] > 0:
                seen.append(snapshot["done"])
                if len(seen) >= 2 and seen[-1] > seen[0]:
                    break
            self.assertIsNone(p.execute("return window.__zip;"), "the export ended before it was cancelled")
        self.assertGreater(seen[-1], seen[0], f"done did not rise: {seen}")
        self.assertEqual(snapshot["total"], PHOTOS)

        second = p.invoke("session_export_zip", dict(args, destination=os.path.join(out, "otra.zip")))
        self.assertFalse(second["ok"])
        self.assertEqual(second["error"], {"code": "INVALID_INPUT",
                                           "message": "Ya se está exportando. Espera a que termine."})

        self.assertIsNone(self.ok("task_cancel"))
        ended = p.wait_until("return window.__zip;", timeout=60, what="the export's answer")
        self.assertEqual(ended, {"ok": False, "error": {"code": "INVALID_INPUT",
                                                          "message": "Cancelaste la exportación."}})
        self.assertFalse(self.ok("session_export_zip_progress")["running"])
        self.assertEqual(os.listdir(out), [])
        self.assertEqual(digest(folder), before)
        p.screenshot(os.path.join(OPTIONS.artifacts, "export.png"))


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv)
