"""Shared set-up of the scripted benchmarks that run the real program (not tests)."""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "apps", "desktop", "host", "e2e"))


def ensure_display():
    """Re-runs the calling script under a 1920x1080 Xvfb when there is no display."""
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return
    if not shutil.which("xvfb-run"):
        sys.exit("no display and no xvfb-run")
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable] + sys.argv)


def default_binary():
    return os.path.abspath(os.path.join(HERE, "..", "build", "bin", "lumivane"))
