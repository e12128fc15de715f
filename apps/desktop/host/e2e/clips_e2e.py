#!/usr/bin/env python3
"""End-to-end: the "Clips" screen on a project holding one generated video.

  clips_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

The video (H.264 with AAC sound, made by FFmpeg) is imported into a project made on "Inicio". On "Clips" it is
listed, plays from the loopback media server (the element reaches HAVE_CURRENT_DATA and a seek fires "seeked"),
"Cámara lenta" halves the playback rate and is stored as the asset's edit, "Fotogramas" shows a real frame cut
by FFmpeg, and a mark exported into a folder writes the still and the plan file. Needs a display (ctest runs
each end-to-end test on its own Xvfb display, see own_display.sh).
"""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None

SEEK = """
const [done] = arguments;
const video = document.querySelector('.lv-clips video');
const timer = setTimeout(() => done({ seeked: false, readyState: video.readyState }), 20000);
video.addEventListener('seeked', () => {
  clearTimeout(timer);
  done({ seeked: true, time: video.currentTime });
}, { once: true });
video.currentTime = 1.5;
"""


class Clips(ProgramTestCase):
    def setUp(self):
        self.start_program(OPTIONS.binary, "lumivane-e2e-clips-")

    def one(self, css, text=None):
        found = [e for e in self.program.find_elements(css)
                 if text is None or self.program.element_text(e).strip() == text]
        self.assertEqual(len(found), 1, f"{css} {text!r}")
        return found[0]

    def test_clips_screen_plays_steps_marks_and_exports(self):
        folder = os.path.join(self.root, "boda")
        os.makedirs(folder)
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
                        "-f", "lavfi", "-i", "sine=duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-shortest", "-movflags", "+faststart",
                        os.path.join(folder, "entrada.mp4")], check=True)

        p = self.program
        p.wait_for_page(timeout=60)
        p.wait_until("return document.querySelector('.lv-splash') === null"
                     " && document.querySelector('.lv-home') !== null;", timeout=30, what="Inicio")
        p.click(self.one(".lv-main button", "Crear proyecto"))
        p.send_keys(self.one(".lv-main input[aria-label='Nombre del proyecto']"), "Boda Clips")
        p.click(self.one(".lv-main button", "Crear"))
        p.wait_until("return document.querySelector('.lv-ingest__drop') !== null;", what="the import screen")
        [session] = [s for s in p.invoke("session_list")["value"] if s["name"] == "Boda Clips"]
        imported = p.invoke("session_import", {"paths": [folder], "sessionId": session["id"], "probeMetadata": True})
        self.assertTrue(imported["ok"], imported)

        # "Clips" lists the project's video.
        [entry] = p.find_elements("nav.lv-nav .lv-nav__item[aria-label='Clips']")
        p.click(entry)
        p.wait_until("return [...document.querySelectorAll('.lv-clips__videos button')]"
                     ".some((b) => b.textContent === 'entrada.mp4');", timeout=30, what="the video list")
        [video] = p.invoke("video_list", {"sessionId": session["id"]})["value"]
        p.click(self.one(".lv-clips__videos button", "entrada.mp4"))

        # It plays from the media server.
        p.wait_until("const v = document.querySelector('.lv-clips video');"
                     "return v !== null && v.src.startsWith('http://127.0.0.1:') && v.readyState >= 2;",
                     timeout=60, what="the player to have data")
        seeked = p.execute_async(SEEK, timeout=30)
        self.assertTrue(seeked["seeked"], seeked)
        self.assertAlmostEqual(seeked["time"], 1.5, delta=0.1)

        # "Cámara lenta": half speed at once, stored as the asset's edit shortly after.
        p.click(self.one(".lv-clips__presets button", "Cámara lenta"))
        self.assertEqual(p.execute("return document.querySelector('.lv-clips video').playbackRate;"), 0.5)
        deadline = time.time() + 10
        stored = None
        while time.time() < deadline:
            stored = p.invoke("edit_get", {"assetId": video["id"]})["value"]
            if stored is not None:
                break
            time.sleep(0.2)
        self.assertIsNotNone(stored, "the look was never stored")
        saved = json.loads(stored)
        self.assertEqual((saved["kind"], saved["lookId"], saved["look"]["speed"]), ("video-look", "lenta", 0.5))
        p.screenshot(os.path.join(OPTIONS.artifacts, "clips-player.png"))

        # "Fotogramas": a real frame cut by FFmpeg.
        p.click(self.one(".lv-main button", "Fotogramas"))
        size = p.wait_until("const i = document.querySelector('.lv-clips__stage img');"
                            "return i !== null && i.src.startsWith('data:image/jpeg;base64,') && i.complete"
                            " && i.naturalWidth > 0 ? [i.naturalWidth, i.naturalHeight] : null;",
                            timeout=30, what="a frame")
        self.assertEqual(size, [320, 240])
        p.screenshot(os.path.join(OPTIONS.artifacts, "clips-frames.png"))

        # A mark, then an export into a new folder: the still and the plan are written.
        p.click(self.one(".lv-main button", "Marcar este momento"))
        p.wait_until("return document.querySelectorAll('.lv-clips__marks li').length === 1;", what="the mark")
        out = os.path.join(self.root, "entregas", "clips")
        p.send_keys(self.one(".lv-clips__destination input"), out)
        p.click(self.one(".lv-main button[type='submit']", "Exportar 1 marca"))
        notice = p.wait_until("const n = [...document.querySelectorAll('.lv-notice')]"
                              ".find((e) => e.textContent.includes('archivo(s) escritos'));"
                              "return n ? n.textContent : null;", timeout=60, what="the export report")
        self.assertEqual(notice, "1 archivo(s) escritos, 0 con error — plan: entrada_lumivane-video-plan.json.")
        [mark] = p.invoke("video_marks_list", {"assetId": video["id"]})["value"]
        ms = mark["startMs"]
        still = f"entrada_frame-00h00m{ms // 1000:02d}s{ms % 1000:03d}.jpg"
        self.assertEqual(sorted(os.listdir(out)), [still, "entrada_lumivane-video-plan.json"])
        with open(os.path.join(out, "entrada_lumivane-video-plan.json"), encoding="utf-8") as f:
            plan = json.load(f)
        self.assertEqual(plan["outputs"][0]["fileName"], still)
        self.assertEqual(plan["source"]["fileName"], "entrada.mp4")
        p.screenshot(os.path.join(OPTIONS.artifacts, "clips-exported.png"))

        self.close_program()


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv, verbosity=2)
