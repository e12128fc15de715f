#!/usr/bin/env python3
"""End-to-end: a project made on "Inicio", photos brought in on "Importar" by a typed path and by a folder
dragged from another X client, each photo catalogued and measured.

  projects_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

The drag comes from a small GTK window (python3-gi) offering the folder as text/uri-list; xdotool moves the
pointer from it onto the program's window, so the window host sees a real XDND drag and drop. Needs a display
(ctest runs each end-to-end test on its own Xvfb display, see own_display.sh).
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None
ENTER = "\ue007"

DRAG_SOURCE = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk

uri = sys.argv[1]
window = Gtk.Window(title="lumivane-drag-source")
window.set_decorated(False)
window.set_default_size(120, 120)
window.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="fotos"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                    Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda w, ctx, data, info, t: data.set_uris([uri]))
box.connect("drag-end", lambda *args: Gtk.main_quit())
window.connect("destroy", Gtk.main_quit)
window.show_all()
print("ready", flush=True)
Gtk.main()
"""


def make_photos(folder, names):
    os.makedirs(folder, exist_ok=True)
    for index, name in enumerate(names):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc2=size=640x480:rate=1,noise=alls={10 + index}:allf=t",
                        "-frames:v", "1", "-q:v", "3", os.path.join(folder, name)], check=True)


class Projects(ProgramTestCase):
    def setUp(self):
        self.start_program(OPTIONS.binary, "lumivane-e2e-projects-")

    def one(self, css, text=None):
        found = [e for e in self.program.find_elements(css)
                 if text is None or self.program.element_text(e).strip() == text]
        self.assertEqual(len(found), 1, f"{css} {text!r}")
        return found[0]

    def metrics(self, session_id):
        answer = self.program.invoke("session_metrics", {"sessionId": session_id})
        self.assertTrue(answer["ok"], answer)
        return answer["value"]

    def wait_measured(self, session_id, analysed, what):
        deadline = time.time() + 60
        last = None
        while time.time() < deadline:
            last = self.metrics(session_id)
            busy = self.program.execute("return document.querySelector('.lv-ingest__status') !== null;")
            if last["analysed"] >= analysed and not busy:
                return last
            time.sleep(0.2)
        self.fail(f"{what} were never measured: {last}")

    def drag_folder(self, folder):
        """Drags the folder from another X client onto the program's window; skipped without python3-gi."""
        # python3-gi belongs to Debian's own interpreter, which need not be the one running this test.
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        if subprocess.run([python, "-c", "import gi"], capture_output=True).returncode != 0:
            self.skipTest("python3-gi is not installed")
        source = subprocess.Popen([python, "-c", DRAG_SOURCE, "file://" + folder],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(source.kill)
        self.assertEqual(source.stdout.readline().strip(), "ready")
        windows = subprocess.run(["xdotool", "search", "--name", "^Lumivane$"], capture_output=True,
                                 text=True).stdout.split()
        self.assertTrue(windows, "the program's window was not found")

        def geometry(window):
            text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                  text=True).stdout
            return dict(line.split("=", 1) for line in text.split())

        # GTK also names its small hidden leader window; the program's window is the largest one.
        g = max((geometry(w) for w in windows), key=lambda v: int(v.get("WIDTH", 0)) * int(v.get("HEIGHT", 0)))
        x = int(g["X"]) + int(g["WIDTH"]) // 2
        y = int(g["Y"]) + int(g["HEIGHT"]) // 2
        time.sleep(0.5)
        subprocess.run(["xdotool", "mousemove", "--sync", "60", "60"], check=True)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        time.sleep(0.2)
        for step in range(1, 41):
            subprocess.run(["xdotool", "mousemove", "--sync", str(60 + (x - 60) * step // 40),
                            str(60 + (y - 60) * step // 40)], check=True)
            time.sleep(0.05)
        # While the files hover over the window the import screen marks the drag.
        self.program.wait_until("return document.querySelector('.lv-ingest--dragging') !== null;",
                                timeout=10, what=f"the drag mark (window {g}, pointer at {x},{y})")
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        source.wait(timeout=10)

    def test_project_import_and_measure(self):
        p = self.program
        p.wait_for_page(timeout=60)
        p.wait_until("return document.querySelector('.lv-splash') === null"
                     " && document.querySelector('.lv-home') !== null;", timeout=30, what="Inicio")

        first = os.path.join(self.root, "tarjeta 1")
        make_photos(first, ["IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"])
        second = os.path.join(self.root, "tarjeta 2")
        make_photos(second, ["DSC_0010.jpg", "DSC_0011.jpg"])

        # "Inicio": create the project; it opens on "Importar".
        p.click(self.one(".lv-main button", "Crear proyecto"))
        p.send_keys(self.one(".lv-main input[aria-label='Nombre del proyecto']"), "Boda Prueba")
        p.click(self.one(".lv-main button", "Crear"))
        p.wait_until("return document.querySelector('.lv-ingest__drop') !== null;", what="the drop zone")
        self.assertEqual(p.element_text(self.one(".lv-ingest__title")).strip(), "Arrastra aquí tus fotos y videos")
        [session] = [s for s in p.invoke("session_list")["value"] if s["name"] == "Boda Prueba"]
        p.screenshot(os.path.join(OPTIONS.artifacts, "projects-empty.png"))

        # A pasted path and Enter: the drop zone gives way, the photos are catalogued and measured.
        p.send_keys(self.one(".lv-main input[aria-label='Ruta para importar']"), first + ENTER)
        measured = self.wait_measured(session["id"], 3, "the typed folder's photos")
        self.assertEqual(measured["assets"], 3)
        p.wait_until("return document.querySelector('.lv-ingest__drop') === null;", what="the drop zone to go")
        p.screenshot(os.path.join(OPTIONS.artifacts, "projects-imported.png"))

        # A folder dragged in from another program.
        self.drag_folder(second)
        measured = self.wait_measured(session["id"], 5, "the dragged folder's photos")
        self.assertEqual(measured["assets"], 5)
        self.assertEqual(p.execute("return document.querySelector('.lv-ingest--dragging') === null;"), True)

        # The window never navigated to the dropped file.
        self.assertTrue(p.execute("return window.location.href;").startswith("lumivane://localhost/"))

        self.close_program()


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv, verbosity=2)
