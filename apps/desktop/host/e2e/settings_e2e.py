#!/usr/bin/env python3
"""End-to-end: the "Ajustes" screen with the real FFmpeg, then without it and with a stand-in PackageKit client
whose install leads to "Reiniciar Lumivane" and a fresh run of the program.

  settings_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

The stand-in pkcon only writes two scripts named ffmpeg and ffprobe into a folder on PATH: the environment
check then finds the tools that the running program does not use yet. PATH holds nothing else but a link to
python3 (the driver's wrapper needs it), so the machine's own FFmpeg stays out of sight.
Needs a display (ctest runs each end-to-end test on its own Xvfb display, see own_display.sh).
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import Program, WebDriverError, parse_test_options  # noqa: E402

OPTIONS = None

# What the screen shows, read in one go.
SCREEN = """
const text = (el) => (el === null ? null : el.textContent.trim());
const panels = [...document.querySelectorAll('.lv-main .lv-panel')];
const panel = (title) => panels.find((p) => text(p.querySelector('.lv-panel__title')) === title) ?? null;
const rows = (p) => (p === null ? [] : [...p.querySelectorAll('tbody tr')].map(
    (tr) => [...tr.querySelectorAll('td')].map(text)));
const tools = panel('Herramientas de video (FFmpeg)');
const environment = panel('Entorno del equipo');
return {
  toolChips: tools === null ? [] : [...tools.querySelectorAll(':scope > .lv-row .lv-chip')].map(text),
  tools: rows(tools),
  environment: rows(environment),
  buttons: environment === null ? [] : [...environment.querySelectorAll('tbody button')].map(text),
  checking: (environment !== null && environment.textContent.includes('Revisando el equipo'))
      || (tools !== null && tools.textContent.includes('Comprobando')),
};
"""

STUB_PKCON = """#!/bin/sh
printf '%s ' "$@" > "{args}"
for tool in ffmpeg ffprobe; do
  printf '#!/bin/sh\\necho "$0 version 9"\\n' > "{tools}/$tool"
  /bin/chmod +x "{tools}/$tool"
done
"""


class Settings(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="lumivane-e2e-settings-")
        self.programs = []
        self.addCleanup(self.cleanup)

    def cleanup(self):
        for program in self.programs:
            program.close()
            if not os.environ.get("LUMIVANE_E2E_KEEP"):
                shutil.rmtree(program.work, ignore_errors=True)
        if not os.environ.get("LUMIVANE_E2E_KEEP"):
            shutil.rmtree(self.root, ignore_errors=True)

    def start(self, extra_env):
        env = {"XDG_DATA_HOME": os.path.join(self.root, "xdg-data"), "LUMIVANE_LOG": "lumivane_desktop_lib=info"}
        env.update(extra_env)
        program = Program(OPTIONS.binary, extra_env=env)
        self.programs.append(program)
        program.wait_for_page(timeout=60)
        program.wait_until("return document.querySelector('.lv-splash') === null"
                           " && document.querySelector('.lv-nav') !== null"
                           " && !document.querySelector('.lv-main').textContent.includes('Abriendo Lumivane');",
                           timeout=30, what="the shell")
        [entry] = program.find_elements("nav.lv-nav .lv-nav__item[aria-label='Ajustes']")
        program.click(entry)
        return program

    def wait_for_screen(self, program, check, what):
        last = None
        deadline = time.time() + 60
        while time.time() < deadline:
            last = program.execute(SCREEN)
            if not last["checking"] and check(last):
                return last
            time.sleep(0.1)
        self.fail(f"the settings screen never showed {what}: {last}")

    def click_button(self, program, label):
        [button] = [b for b in program.find_elements(".lv-main .lv-panel tbody button")
                    if program.element_text(b).strip() == label]
        program.click(button)

    def test_installed_ffmpeg_is_ready_with_its_short_version(self):
        if shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None:
            self.skipTest("FFmpeg is not installed")
        p = self.start({})
        shown = self.wait_for_screen(p, lambda s: s["tools"] != [] and s["environment"] != [], "the tools")
        self.assertEqual(shown["toolChips"], ["Listo para usar", "system-ffmpeg"])
        [ffmpeg, ffprobe] = shown["tools"]
        self.assertEqual(ffmpeg[:2], ["ffmpeg", "Encontrada"])
        self.assertTrue(ffmpeg[2].startswith("ffmpeg version "), ffmpeg)
        self.assertNotIn("Copyright", ffmpeg[2])
        self.assertEqual(ffmpeg[3], shutil.which("ffmpeg"))
        self.assertEqual(ffprobe[:2], ["ffprobe", "Encontrada"])
        self.assertEqual(shown["environment"][0][0], "FFmpeg")
        self.assertEqual(shown["environment"][0][2], "Instalado.")
        p.screenshot(os.path.join(OPTIONS.artifacts, "settings.png"))

    def test_install_then_restart_starts_a_fresh_run(self):
        bin_dir = os.path.join(self.root, "bin")
        tools_dir = os.path.join(self.root, "tools")
        os.makedirs(bin_dir)
        os.makedirs(tools_dir)
        os.symlink(shutil.which("python3"), os.path.join(bin_dir, "python3"))
        args_file = os.path.join(self.root, "pkcon-args")
        with open(os.path.join(bin_dir, "pkcon"), "w") as f:
            f.write(STUB_PKCON.format(args=args_file, tools=tools_dir))
        os.chmod(os.path.join(bin_dir, "pkcon"), 0o755)

        p = self.start({"PATH": f"{bin_dir}:{tools_dir}"})
        shown = self.wait_for_screen(p, lambda s: s["environment"] != [] and s["tools"] != [], "the check")
        self.assertEqual(shown["toolChips"], ["No disponible", "system-ffmpeg"])
        self.assertEqual(shown["environment"][0][2], "Falta. Lumivane puede instalarlo (gratuito, unos 100 MB).")
        self.assertEqual(shown["buttons"], ["Instalar"])

        self.click_button(p, "Instalar")
        shown = self.wait_for_screen(p, lambda s: s["buttons"] == ["Reiniciar Lumivane"], "the restart button")
        self.assertEqual(shown["environment"][0][2], "Ya está instalado: reinicia Lumivane para usarlo.")
        with open(args_file) as f:
            self.assertEqual(f.read(), "--plain --noninteractive install ffmpeg ")
        p.screenshot(os.path.join(OPTIONS.artifacts, "settings-restart.png"))

        log_path = os.path.join(p.work, "driver.log")

        def starts():
            with open(log_path, encoding="utf-8", errors="replace") as f:
                return f.read().count("window host starting")

        self.assertEqual(starts(), 1)
        pid = p.program_pid()
        try:
            self.click_button(p, "Reiniciar Lumivane")
        except WebDriverError:
            pass  # the page may be gone before the driver hears back
        deadline = time.time() + 60
        while time.time() < deadline and starts() < 2:
            time.sleep(0.2)
        self.assertEqual(starts(), 2, "the program did not start afresh")
        # The same process image was replaced, not a second program started beside it.
        self.assertEqual(p.program_pid(), pid)
        self.assertIsNone(p.wait_for_exit(timeout=1))


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv, verbosity=2)
