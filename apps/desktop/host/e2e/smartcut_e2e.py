#!/usr/bin/env python3
"""End-to-end: the smart cut asked for from the page, as its command client does.

  smartcut_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

A recording made by FFmpeg is analysed; the media server refuses it before, and after a failed analysis, and
serves it once an analysis succeeded. Then a stand-in FFmpeg that never prints anything (named by
LUMIVANE_FFMPEG_PATH) is stopped by "task_cancel" while the page polls the progress.
Needs a display (ctest runs each end-to-end test on its own Xvfb display, see own_display.sh).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None

# Starts an analysis and keeps polling the progress until it answers; the poll results come back with it.
ANALYSE_AND_POLL = """
const [path, done] = arguments;
const polls = [];
let finished = false;
const poll = () => window.lumivane.invoke('smartcut_progress', {}).then((p) => {
  polls.push(p);
  if (!finished) setTimeout(poll, 20);
});
const answer = window.lumivane.invoke('smartcut_analyse', { path, targetSeconds: 10 });
poll();
answer.then(
  (value) => { finished = true; done({ ok: true, value, polls }); },
  (error) => { finished = true; done({ ok: false, error, polls }); });
"""

STALLED_FFMPEG = """#!/bin/sh
[ "$1" = -version ] && exec "{real}" -version
echo $$ > "{group}"
exec sleep 60
"""


def status_of(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            response.read()
            return response.status
    except urllib.error.HTTPError as error:
        return error.code


def live_members_of(group):
    count = 0
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == group and fields[0] not in ("Z", "X"):
            count += 1
    return count


class SmartCut(ProgramTestCase):
    def start(self, extra_env=None):
        self.start_program(OPTIONS.binary, "lumivane-e2e-smartcut-", extra_env)
        p = self.program
        p.wait_for_page(timeout=60)
        p.wait_until("return document.querySelector('.lv-splash') === null"
                     " && document.querySelector('.lv-nav') !== null;", timeout=30, what="the shell")
        return p

    def make_recording(self, name, seconds):
        path = os.path.join(self.root, name)
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        f"testsrc2=size=320x240:rate=10:duration={seconds}", "-f", "lavfi", "-i",
                        f"sine=duration={seconds}", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", path], check=True)
        return path

    def test_the_media_server_serves_the_recording_only_after_a_successful_analysis(self):
        p = self.start()
        recording = self.make_recording("Ceremonia.MP4", 12)
        damaged = os.path.join(self.root, "Dañado.mp4")
        with open(recording, "rb") as source, open(damaged, "wb") as target:
            target.write(source.read()[:20000])
        url = p.execute("return window.lumivane.mediaUrl(arguments[0]);", recording)
        damaged_url = p.execute("return window.lumivane.mediaUrl(arguments[0]);", damaged)
        self.assertEqual(status_of(url), 403)

        failed = p.execute_async(ANALYSE_AND_POLL, damaged)
        self.assertEqual(failed["error"], {"code": "INVALID_INPUT", "message": "No pude leer ese video."}, failed)
        self.assertEqual(status_of(damaged_url), 403)
        self.assertEqual(status_of(url), 403)

        analysed = p.execute_async(ANALYSE_AND_POLL, recording)
        self.assertTrue(analysed["ok"], analysed)
        report = analysed["value"]
        self.assertEqual(report["path"], os.path.realpath(recording))
        self.assertEqual(report["fileName"], "Ceremonia.MP4")
        self.assertEqual((report["targetMs"], report["width"], report["height"], report["fps"], report["hasAudio"]),
                         (10000, 320, 240, 10, True))
        self.assertEqual(report["scenes"][0]["startMs"], 0)
        self.assertEqual(report["scenes"][-1]["endMs"], report["durationMs"])
        percents = [poll["percent"] for poll in analysed["polls"]]
        self.assertEqual(percents, sorted(percents), percents)
        self.assertEqual(p.invoke("smartcut_progress")["value"], {"running": False, "percent": 100})
        self.assertEqual(status_of(url), 200)

    def test_a_cancel_stops_an_ffmpeg_that_prints_nothing(self):
        tools = tempfile.mkdtemp(prefix="lumivane-e2e-smartcut-tools-")
        self.addCleanup(shutil.rmtree, tools, True)
        group_file = os.path.join(tools, "group")
        stand_in = os.path.join(tools, "ffmpeg")
        with open(stand_in, "w") as f:
            f.write(STALLED_FFMPEG.format(real=shutil.which("ffmpeg"), group=group_file))
        os.chmod(stand_in, 0o755)
        p = self.start({"LUMIVANE_FFMPEG_PATH": stand_in})
        recording = self.make_recording("Fiesta.mp4", 6)

        p.execute("window.__smartcut = window.lumivane.invoke('smartcut_analyse', "
                  "{ path: arguments[0], targetSeconds: 60 }).then("
                  "(value) => ({ ok: true, value }), (error) => ({ ok: false, error, at: Date.now() }));", recording)
        deadline = time.time() + 30
        while not os.path.exists(group_file) and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(group_file), "the stand-in FFmpeg never started")
        self.assertEqual(p.invoke("smartcut_progress")["value"], {"running": True, "percent": 0})

        answer = p.execute_async("""
const done = arguments[arguments.length - 1];
const asked = Date.now();
window.lumivane.invoke('task_cancel', {}).then(() => window.__smartcut).then(
  (result) => done({ result, waited: (result.at ?? Date.now()) - asked }));
""")
        self.assertEqual(answer["result"]["error"], {"code": "INVALID_INPUT", "message": "Cancelado."}, answer)
        self.assertLess(answer["waited"], 500, answer)
        self.assertEqual(p.invoke("smartcut_progress")["value"]["running"], False)
        with open(group_file) as f:
            group = int(f.read())
        deadline = time.time() + 2
        while live_members_of(group) > 0 and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(live_members_of(group), 0)


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv)
