#!/usr/bin/env python3
"""End-to-end: a pasted folder is imported, analysed and curated on "Importar"; the results screen's tabs match
the curation, keeping and removing a photo are stored, and both survive a restart of the program.

  curation_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

The folder holds distinct generated frames, an exact copy of one of them and a dark frame. Needs a display
(ctest runs each end-to-end test on its own Xvfb display, see own_display.sh).
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None
ENTER = "\ue007"

# Frames with nothing in common, so only the copy repeats one of them.
SOURCES = {
    "a_mandelbrot.jpg": "mandelbrot=size=640x480",
    "c_testsrc.jpg": "testsrc2=size=640x480",
    "d_cells.jpg": "cellauto=size=640x480:rule=110,scale=640:480",
    "e_oscuro.jpg": "color=c=0x0a0a0a:size=640x480",
}
COPY = ("a_mandelbrot.jpg", "b_copia.jpg")


def make_folder(folder):
    os.makedirs(folder, exist_ok=True)
    for name, source in SOURCES.items():
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1", "-q:v", "3",
                        os.path.join(folder, name)], check=True)
    shutil.copyfile(os.path.join(folder, COPY[0]), os.path.join(folder, COPY[1]))


class Curation(ProgramTestCase):
    def setUp(self):
        self.start_program(OPTIONS.binary, "lumivane-e2e-curation-")

    def wait_for_home(self):
        p = self.program
        p.wait_for_page(timeout=60)
        p.wait_until("return document.querySelector('.lv-splash') === null"
                     " && document.querySelector('.lv-home') !== null;", timeout=30, what="Inicio")
        return p

    def one(self, p, css, text=None):
        found = [e for e in p.find_elements(css) if text is None or p.element_text(e).strip() == text]
        self.assertEqual(len(found), 1, f"{css} {text!r}")
        return found[0]

    def open_tab(self, p, label):
        tab = [e for e in p.find_elements(".lv-results__tab") if p.element_text(e).strip().startswith(label)]
        self.assertEqual(len(tab), 1, label)
        p.click(tab[0])
        p.wait_until("return [...document.querySelectorAll('.lv-results__tab')].some("
                     "(t) => t.getAttribute('aria-selected') === 'true' && t.textContent.startsWith(arguments[0]));",
                     label, what=f"the tab {label}")

    def tab_counts(self, p):
        return p.execute("return Object.fromEntries([...document.querySelectorAll('.lv-results__tab')].map("
                         "(t) => [t.firstChild.textContent.trim(), Number(t.querySelector('.lv-results__count')"
                         ".textContent)]));")

    def card_of(self, p, asset_id):
        found = p.find_elements(f".lv-card[data-asset='{asset_id}']")
        self.assertEqual(len(found), 1, asset_id)
        return found[0]

    def card_texts(self, p):
        return p.execute("return Object.fromEntries([...document.querySelectorAll('.lv-card[data-asset]')].map("
                         "(c) => [c.getAttribute('data-asset'), c.textContent]));")

    def test_results_decisions_survive_a_restart(self):
        folder = os.path.join(self.root, "tarjeta")
        make_folder(folder)
        p = self.wait_for_home()
        p.click(self.one(p, ".lv-main button", "Crear proyecto"))
        p.send_keys(self.one(p, ".lv-main input[aria-label='Nombre del proyecto']"), "Boda Curada")
        p.click(self.one(p, ".lv-main button", "Crear"))
        p.wait_until("return document.querySelector('.lv-ingest__drop') !== null;", what="the drop zone")
        [session] = [s for s in p.invoke("session_list")["value"] if s["name"] == "Boda Curada"]

        p.send_keys(self.one(p, ".lv-main input[aria-label='Ruta para importar']"), folder + ENTER)
        p.wait_until("return document.querySelector('.lv-results__tab') !== null"
                     " && document.querySelector('.lv-ingest__status') === null;", timeout=120,
                     what="the results after import and analysis")

        report = p.invoke("session_curate", {"sessionId": session["id"]})["value"]
        review = p.invoke("session_review", {"sessionId": session["id"]})["value"]
        ids = {item["asset"]["fileName"]: item["asset"]["id"] for item in review}
        self.assertEqual(sorted(ids), sorted(list(SOURCES) + [COPY[1]]))
        self.assertEqual(report["unanalysed"], 0)
        by_id = {item["assetId"]: item for item in report["items"]}
        copy = by_id[ids[COPY[1]]]
        self.assertEqual((copy["bucket"], copy["exactCopy"], copy["note"]),
                         ("REPEATED", True, f"Copia idéntica de {COPY[0]}."))
        dark = by_id[ids["e_oscuro.jpg"]]
        self.assertEqual(dark["bucket"], "PROBLEM")
        self.assertIn("UNDEREXPOSED", dark["issues"])

        counts = self.tab_counts(p)
        self.assertEqual(counts, {"Está bien": report["good"], "Repetidas": report["repeated"],
                                  "Está mal": report["problems"], "Videos": 0, "Todas": 5})
        p.screenshot(os.path.join(OPTIONS.artifacts, "curation-results.png"))

        # Keep the copy: it joins "Está bien" as kept.
        self.open_tab(p, "Repetidas")
        keep = [b for b in p.find_elements(f".lv-card[data-asset='{ids[COPY[1]]}'] button")
                if p.element_text(b).strip() == "Conservar"]
        self.assertEqual(len(keep), 1)
        p.click(keep[0])
        p.wait_until("return document.querySelector(\".lv-card[data-asset='\" + arguments[0] + \"'] "
                     "button[aria-pressed='true']\") !== null;", ids[COPY[1]], what="the kept copy")
        self.open_tab(p, "Está bien")
        p.wait_until("return document.querySelector(\".lv-card[data-asset='\" + arguments[0] + \"']\") !== null;",
                     ids[COPY[1]], what="the copy among the good photos")
        self.assertIn("Conservada", self.card_texts(p)[ids[COPY[1]]])
        self.assertEqual(self.tab_counts(p)["Está bien"], report["good"] + 1)

        # Remove the dark frame from the project.
        self.open_tab(p, "Está mal")
        remove = [b for b in p.find_elements(f".lv-card[data-asset='{ids['e_oscuro.jpg']}'] button")
                  if p.element_text(b).strip() == "Eliminar"]
        self.assertEqual(len(remove), 1)
        p.click(remove[0])
        p.wait_until("return document.querySelector(\".lv-card[data-asset='\" + arguments[0] + \"']\") === null;",
                     ids["e_oscuro.jpg"], what="the removed photo to leave")
        # A new start of the program on the same data folder: the decisions stand.
        self.restart_program()
        p = self.wait_for_home()
        opener = p.find_elements(".lv-main button[aria-label='Abrir Boda Curada']")
        self.assertEqual(len(opener), 1)
        p.click(opener[0])
        p.wait_until("return document.querySelector('.lv-results__tab') !== null;", timeout=60,
                     what="the results after the restart")
        self.open_tab(p, "Todas")
        texts = self.card_texts(p)
        self.assertNotIn(ids["e_oscuro.jpg"], texts)
        self.assertEqual(len(texts), 4)
        self.assertIn("Conservada", texts[ids[COPY[1]]])
        self.open_tab(p, "Está bien")
        self.assertIn("Conservada", self.card_texts(p)[ids[COPY[1]]])
        p.screenshot(os.path.join(OPTIONS.artifacts, "curation-after-restart.png"))
        self.close_program()

        with sqlite3.connect(os.path.join(p.data_dir, "lumivane-catalog.db")) as db:
            verdicts = dict(db.execute("SELECT asset_id, verdict FROM decisions WHERE session_id = ?",
                                       (session["id"],)).fetchall())
            removed = [row[0] for row in db.execute(
                "SELECT asset_id FROM session_removed_assets WHERE session_id = ?", (session["id"],))]
        self.assertEqual(verdicts, {ids[COPY[1]]: "ACCEPTED"})
        self.assertEqual(removed, [ids["e_oscuro.jpg"]])


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv, verbosity=2)
