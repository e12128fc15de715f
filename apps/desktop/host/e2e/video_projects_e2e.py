#!/usr/bin/env python3
"""End-to-end: video projects stored by the real program. "Crear nuevo" -> "Horizontal" stores an empty
timeline that the list shows with no length and no clips, and a 700 KB project sent through the page's bridge
comes back byte for byte.

  video_projects_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

Needs a display (ctest runs each end-to-end test on its own Xvfb display, see own_display.sh).
"""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None


def large_project():
    """A timeline of about 700 KB whose clips carry page-only colour grades."""
    clips = [{"id": f"c{i}", "kind": "photo", "durationMs": 2000, "startMs": 0,
              "grade": {"temp": 0.1 * (i % 7), "wheels": [[0.5, 0.25, 0.125]] * 8, "note": "ñandú " * 105}}
             for i in range(640)]
    text = json.dumps({"name": "Grande", "width": 1920, "height": 1080, "fps": 30,
                       "tracks": [{"id": "main", "kind": "video", "name": "Video", "muted": False, "clips": clips}],
                       "gradePresets": [{"name": "Cálido", "look": {"effect": "calido"}}]},
                      ensure_ascii=False, separators=(",", ":"))
    assert 650_000 < len(text.encode()) < 786_432, len(text.encode())
    return text


class VideoProjects(ProgramTestCase):
    def setUp(self):
        self.start_program(OPTIONS.binary, "lumivane-e2e-video-projects-")

    def value(self, command, args):
        answer = self.program.invoke(command, args)
        self.assertTrue(answer["ok"], answer)
        return answer["value"]

    def test_store_list_and_read_back(self):
        p = self.program
        p.wait_for_page(timeout=60)
        p.wait_until("return document.querySelector('.lv-splash') === null"
                     " && document.querySelector('.lv-home') !== null;", timeout=30, what="Inicio")

        [create] = [e for e in p.find_elements("button[aria-label='Crear nuevo']")]
        p.click(create)
        entries = [e for e in p.find_elements(".lv-create__entry")
                   if p.element_text(e).strip().startswith("Horizontal")]
        self.assertEqual(len(entries), 1)
        p.click(entries[0])

        def listed():
            sessions = self.value("session_list", {})
            for session in sessions:
                projects = self.value("project_list", {"sessionId": session["id"]})
                if projects:
                    return session, projects
            return None

        found = None
        deadline = time.time() + 30
        while found is None and time.time() < deadline:
            found = listed()
            time.sleep(0.2)
        self.assertIsNotNone(found, "the new timeline was never stored")
        session, projects = found
        self.assertEqual(len(projects), 1)
        self.assertEqual({k: projects[0][k] for k in ("name", "durationMs", "clips")},
                         {"name": "Línea de tiempo · Horizontal", "durationMs": 0, "clips": 0})
        # WebDriver hands objects back with their keys in its own order; the answer's key order is checked by the
        # C++ command tests.
        self.assertEqual(sorted(projects[0].keys()), sorted(["id", "name", "sessionId", "durationMs", "clips",
                                                             "updatedAt"]))
        stored = json.loads(self.value("project_get", {"id": projects[0]["id"]})["json"])
        self.assertEqual((stored["width"], stored["height"]), (1920, 1080))
        p.screenshot(os.path.join(OPTIONS.artifacts, "video-projects-created.png"))

        body = large_project()
        saved = self.value("project_save", {"id": None, "sessionId": session["id"], "name": "Grande", "json": body})
        doc = self.value("project_get", {"id": saved})
        self.assertEqual(sorted(doc.keys()), sorted(["id", "name", "sessionId", "json"]))
        self.assertEqual(doc["json"], body)
        listing = self.value("project_list", {"sessionId": session["id"]})
        self.assertEqual([(x["name"], x["durationMs"], x["clips"]) for x in listing][0], ("Grande", 1_280_000, 640))

        self.close_program()


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv, verbosity=2)
