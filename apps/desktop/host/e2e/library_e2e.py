#!/usr/bin/env python3
"""End-to-end: a folder indexed from the page, then the library screen: its catalogue, files and kinds, archive and
restore.

  library_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

The library screen offers no way to index a folder, so the page script calls catalog_index_folder as the page's
command client would. Archiving asks the window host's native yes/no question, which a WebDriver session cannot
answer, so the archive itself is the page's catalog_archive call; the screen is then opened again and must show
the catalogue among the archived ones. Restoring has no question and is driven with a real click.
Needs a display (ctest runs each end-to-end test on its own Xvfb display, e2e/own_display.sh).
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None

FOLDER_NAME = "Boda Núñez 2026"

# path below the folder -> the label of its kind in the table, or None for a file that must not be listed
FILES = {
    "IMG_0001.jpg": "Imagen",
    "DSC_0002.CR2": "RAW",
    "ceremonia/DSC_0003.NEF": "RAW",
    "clip.mp4": "Video",
    "voz.wav": "Audio",
    "notas.txt": None,  # not media: counted, never catalogued
    "thumbnails/miniatura.jpg": None,  # a pruned folder is not walked
    ".cache/oculto.jpg": None,
}

# What the screen shows, read in one go.
SCREEN = """
const text = (el) => (el === null ? null : el.textContent.trim());
const screen = document.querySelector('.lv-main > .lv-stack');
if (screen === null) return { loading: true };
const panels = [...screen.querySelectorAll(':scope > .lv-panel')];
const panel = (title) => panels.find((p) => text(p.querySelector('.lv-panel__title')) === title) ?? null;
const buttons = (p) => (p === null ? [] : [...p.querySelectorAll('.lv-row button')].map((b) => ({
  label: text(b), pressed: b.getAttribute('aria-pressed'), disabled: b.disabled })));
return {
  active: buttons(panel('Catálogos')),
  archived: buttons(panel('Catálogos archivados')),
  archiveButton: panel('Catálogos') !== null
      && [...panel('Catálogos').querySelectorAll('button')].some((b) => text(b) === 'Archivar catálogo'),
  filesTitle: text(screen.querySelector(':scope > .lv-panel:nth-last-child(2) .lv-panel__title')),
  headers: [...screen.querySelectorAll('table.lv-table thead th')].map(text),
  rows: [...screen.querySelectorAll('table.lv-table tbody tr')].map(
      (tr) => [...tr.querySelectorAll('td')].slice(0, 2).map(text)),
  metrics: Object.fromEntries([...screen.querySelectorAll('.lv-metrics > *')].map(
      (m) => [text(m.querySelector('.lv-metric__label')), text(m.querySelector('.lv-metric__value'))])),
  // the library's own notices, not the shell's above the screen
  notices: [...screen.querySelectorAll(':scope > .lv-notice')].map(text),
  loading: screen.textContent.includes('Leyendo el catálogo local'),
};
"""


def make_folder(root):
    folder = os.path.join(root, FOLDER_NAME)
    for relative in FILES:
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            # Contents never decide the kind; a few distinct bytes per file keep the content hashes apart.
            f.write(b"\xff\xd8\xff\xe0" + relative.encode() + b"\x00" * 64 + b"\xff\xd9")
    return folder


class Library(ProgramTestCase):
    def setUp(self):
        self.start_program(OPTIONS.binary, "lumivane-e2e-library-")

    def screen(self):
        return self.program.execute(SCREEN)

    def wait_for_screen(self, check, what):
        """Waits until the library has loaded and check(screen) holds; returns that screen."""
        last = None
        deadline = time.time() + 30
        while time.time() < deadline:
            last = self.screen()
            if not last["loading"] and check(last):
                return last
            time.sleep(0.1)
        self.fail(f"the library never showed {what}: {last}")

    def go(self, label):
        [entry] = self.program.find_elements(f"nav.lv-nav .lv-nav__item[aria-label='{label}']")
        self.program.click(entry)

    def test_indexed_folder_is_listed_archived_and_restored(self):
        p = self.program
        p.wait_for_page(timeout=60)
        p.wait_until("return document.querySelector('.lv-splash') === null"
                     " && document.querySelector('.lv-nav') !== null"
                     " && !document.querySelector('.lv-main').textContent.includes('Abriendo Lumivane');",
                     timeout=30, what="the shell")
        folder = make_folder(self.root)

        # Index the folder as the page's command client does (no project, metadata not probed).
        answer = p.invoke("catalog_index_folder", {"path": folder, "probeMetadata": False})
        self.assertTrue(answer["ok"], answer)
        report = answer["value"]
        listed = {name: kind for name, kind in FILES.items() if kind is not None}
        self.assertEqual(
            {k: report[k] for k in ("scanned", "added", "unchanged", "skippedNonMedia", "failed", "cancelled")},
            {"scanned": len(listed) + 1, "added": len(listed), "unchanged": 0, "skippedNonMedia": 1, "failed": 0,
             "cancelled": False},
            report)
        catalog_id = report["catalogId"]
        self.assertTrue(catalog_id)

        # The library lists the catalogue, selected, with each file and its kind.
        self.go("Biblioteca")
        shown = self.wait_for_screen(lambda s: len(s["rows"]) == len(listed), "the indexed files")
        self.assertEqual(shown["active"], [{"label": FOLDER_NAME, "pressed": "true", "disabled": False}])
        self.assertEqual(shown["archived"], [])
        self.assertTrue(shown["archiveButton"])
        self.assertEqual(shown["filesTitle"], FOLDER_NAME)
        self.assertEqual(shown["headers"], ["Archivo", "Tipo", "Fecha de captura", "Cámara", "Exposición", "Tamaño",
                                            "Duración", "Resolución"])
        self.assertEqual(sorted(map(tuple, shown["rows"])),
                         sorted((os.path.basename(name), kind) for name, kind in listed.items()))
        self.assertEqual(shown["metrics"]["Catálogos"], "1")
        self.assertEqual(shown["metrics"]["Archivos"], str(len(listed)))
        self.assertEqual(shown["notices"], [])
        p.screenshot(os.path.join(OPTIONS.artifacts, "library.png"))

        # Archive (the host's question cannot be answered through the driver), then open the screen again.
        answer = p.invoke("catalog_archive", {"catalogId": catalog_id})
        self.assertEqual(answer, {"ok": True, "value": True})
        self.go("Inicio")
        self.go("Biblioteca")
        shown = self.wait_for_screen(lambda s: s["archived"] != [], "the archived catalogue")
        self.assertEqual(shown["active"], [])
        self.assertEqual([b["label"] for b in shown["archived"]], [f"Restaurar {FOLDER_NAME}"])
        self.assertFalse(shown["archiveButton"])
        self.assertEqual(shown["filesTitle"], "Biblioteca")
        self.assertEqual(shown["rows"], [])
        self.assertEqual(shown["metrics"]["Catálogos"], "0")

        # An archived folder cannot be indexed again outside a project, and nothing changes on screen.
        refused = p.invoke("catalog_index_folder", {"path": folder, "probeMetadata": False})
        self.assertEqual(refused, {"ok": False, "error": {
            "code": "INVALID_INPUT", "message": "Esa carpeta no está disponible en este espacio de trabajo."}})

        # Restore with a click: the catalogue comes back selected, with its files, and the screen says so.
        [restore] = [b for b in p.find_elements(".lv-main .lv-panel .lv-row button")
                     if p.element_text(b).strip() == f"Restaurar {FOLDER_NAME}"]
        p.click(restore)
        shown = self.wait_for_screen(lambda s: s["archived"] == [] and len(s["rows"]) == len(listed),
                                     "the restored catalogue")
        self.assertEqual(shown["active"], [{"label": FOLDER_NAME, "pressed": "true", "disabled": False}])
        self.assertEqual(shown["notices"], [f"Se restauró «{FOLDER_NAME}» en la Biblioteca."])
        self.assertEqual(sorted(map(tuple, shown["rows"])),
                         sorted((os.path.basename(name), kind) for name, kind in listed.items()))

        # The originals were only read.
        for relative in FILES:
            with open(os.path.join(folder, relative), "rb") as f:
                self.assertEqual(f.read(), b"\xff\xd8\xff\xe0" + relative.encode() + b"\x00" * 64 + b"\xff\xd9")

        self.close_program()


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv, verbosity=2)
