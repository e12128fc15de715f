#!/usr/bin/env python3
"""End-to-end: the main window's shell in the real program.

  shell_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

The splash, then the frame with its eight navigation entries; a screenshot of the shell is kept in the artefacts
folder; the side bar's reduced state is kept in the web view's storage and survives a restart of the program on
the same data folder. Needs a 1920x1080 display (ctest runs each end-to-end test on its own Xvfb display,
e2e/own_display.sh).
"""

import os
import shutil
import struct
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import Program, WebDriverError, parse_test_options  # noqa: E402

OPTIONS = None

NAVIGATION = ["Inicio", "Importar", "Crear video", "Recorte inteligente", "Clips", "Herramientas", "Biblioteca",
              "Ajustes"]
GROUP_TITLES = ["Crear", "Más herramientas", "Administración"]
REDUCE = "Reducir la barra lateral a iconos"
EXPAND = "Mostrar la barra lateral"
NAV_ITEMS = "nav.lv-nav[aria-label='Principal'] .lv-nav__item"


def png_pixels(data):
    """Width, height and rows of RGB(A) tuples of an 8-bit, non-interlaced PNG (what the driver sends)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[x] = (row[x] + predictor) & 0xFF
        rows.append(row)
        previous = row
    return width, height, channels, rows


class Shell(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lumivane-e2e-shell-")
        self.data_dir = os.path.join(self.root, "data")
        self.programs = []
        self.addCleanup(self.cleanup)

    def cleanup(self):
        for program in self.programs:
            program.close()
            shutil.rmtree(program.work, ignore_errors=True)
        if os.environ.get("LUMIVANE_E2E_KEEP"):
            print(f"kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def start(self):
        # The web view keeps its storage under the user's data home: a private one keeps this run apart from
        # the user's own settings and from other runs, and is shared by the two starts of one test.
        program = Program(OPTIONS.binary, data_dir=self.data_dir,
                          extra_env={"XDG_DATA_HOME": os.path.join(self.root, "xdg-data")})
        self.programs.append(program)
        program.wait_for_page(timeout=60)
        return program

    def close(self, program):
        try:
            program.execute("window.lumivane.host('window.close'); return null;")
        except WebDriverError:
            pass  # the window may be gone before the driver hears back
        self.assertEqual(program.wait_for_exit(timeout=30), 0)

    def wait_for_shell(self, p):
        """Waits until the splash has gone and the workspace is ready; returns the navigation entries."""
        p.wait_until("return document.querySelector('.lv-splash') === null"
                     " && document.querySelector('.lv-shell') !== null"
                     " && !document.querySelector('.lv-main').textContent.includes('Abriendo Lumivane');",
                     timeout=30, what="the shell without the splash")
        return p.find_elements(NAV_ITEMS)

    def nav_state(self, p):
        return p.execute(
            "const items = [...document.querySelectorAll(arguments[0])];"
            "return { mini: document.querySelector('.lv-shell').classList.contains('lv-shell--mini'),"
            "  names: items.map((b) => b.getAttribute('aria-label')),"
            "  tips: items.map((b) => b.getAttribute('data-tip')),"
            "  groups: [...document.querySelectorAll('.lv-nav__group')].map((g) => g.textContent),"
            "  current: items.filter((b) => b.getAttribute('aria-current') === 'page').map((b) => b.textContent),"
            "  stored: window.localStorage.getItem('lumivane.navCollapsed') };",
            NAV_ITEMS)

    def toggle_nav(self, p, label):
        [toggle] = p.find_elements(f".lv-topbar button[aria-label='{label}']")
        p.click(toggle)

    def test_splash_shell_navigation_screenshot_and_reduced_bar_across_restart(self):
        p = self.start()

        # The intro covers the window first, the shell already mounted underneath.
        # (The splash mounts with the shell in one render, so once the shell is there the splash must be too.)
        p.wait_until("return document.querySelector('.lv-shell') !== null", timeout=20, what="the page's first render")
        splash = p.execute(
            "const s = document.querySelector('.lv-splash');"
            "return s && { label: s.getAttribute('aria-label'),"
            "  title: s.querySelector('.lv-splash__title').textContent,"
            "  shell: document.querySelector('.lv-shell') !== null };")
        self.assertEqual(splash, {"label": "Lumivane, estudio de fotografía y video con IA", "title": "Lumivane",
                                  "shell": True})

        # Then the frame: eight entries in order, each showing its label, in groups, the home view current.
        items = self.wait_for_shell(p)
        self.assertEqual([p.element_text(item).strip() for item in items], NAVIGATION)
        state = self.nav_state(p)
        self.assertEqual(state["names"], NAVIGATION)
        self.assertEqual(state["groups"], GROUP_TITLES)
        self.assertEqual(state["current"], ["Inicio"])
        self.assertFalse(state["mini"])
        self.assertIsNone(state["stored"])  # a new data folder starts with nothing stored
        self.assertEqual(p.execute("return document.title;"), "Lumivane")

        # The shell really paints: the screenshot has the window's size and is not one flat colour.
        shot = p.screenshot(os.path.join(OPTIONS.artifacts, "shell.png"))
        width, height, channels, rows = png_pixels(shot)
        self.assertGreaterEqual((width, height), (1200, 700))
        colours = {bytes(row[x:x + 3]) for row in rows[::7] for x in range(0, width * channels, channels * 7)}
        self.assertGreater(len(colours), 100, "the screenshot looks blank")

        # Reducing the side bar hides the labels, keeps them as names and tooltips, and is stored.
        self.toggle_nav(p, REDUCE)
        p.wait_until("return document.querySelector('.lv-shell--mini') !== null", what="the reduced side bar")
        state = self.nav_state(p)
        self.assertEqual(state["names"], NAVIGATION)
        self.assertEqual(state["tips"], NAVIGATION)
        self.assertEqual(state["groups"], [])
        self.assertEqual(state["stored"], "1")
        self.assertEqual([p.element_text(item).strip() for item in p.find_elements(NAV_ITEMS)], [""] * 8)
        p.screenshot(os.path.join(OPTIONS.artifacts, "shell-reduced.png"))
        self.close(p)

        # A new run on the same data folder starts with the bar reduced.
        p = self.start()
        self.wait_for_shell(p)
        state = self.nav_state(p)
        self.assertTrue(state["mini"], state)
        self.assertEqual(state["stored"], "1")
        self.assertEqual(len(p.find_elements(f".lv-topbar button[aria-label='{EXPAND}']")), 1)

        # And widening it again is stored as well.
        self.toggle_nav(p, EXPAND)
        p.wait_until("return document.querySelector('.lv-shell--mini') === null", what="the full side bar")
        state = self.nav_state(p)
        self.assertEqual(state["stored"], "0")
        self.assertEqual([p.element_text(item).strip() for item in p.find_elements(NAV_ITEMS)], NAVIGATION)
        self.close(p)


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv, verbosity=2)
