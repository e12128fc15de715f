#!/usr/bin/env python3
"""End-to-end: the loupe preview of a catalogued 24 MP JPEG, asked for from the page and shown as a picture.

  preview_e2e.py --binary build/bin/lumivane --artifacts build/test-artifacts

The photo is made by FFmpeg, catalogued through catalog_index_folder, and its preview asked for with
asset_preview at LOUPE, as the page's command client does; the answer's data URL is then loaded into an image of
the page, which must load at 1600 pixels under the page's content security policy.
Needs a display (ctest runs each end-to-end test on its own Xvfb display, see own_display.sh).
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None

LOAD_IMAGE = """
const [source, done] = arguments;
const image = new Image();
image.onload = () => done({ loaded: true, width: image.naturalWidth, height: image.naturalHeight });
image.onerror = () => done({ loaded: false });
image.src = source;
document.body.appendChild(image);
"""


class Preview(ProgramTestCase):
    def setUp(self):
        self.start_program(OPTIONS.binary, "lumivane-e2e-preview-")

    def test_loupe_preview_of_a_24_megapixel_photo_loads_in_the_page(self):
        folder = os.path.join(self.root, "Boda")
        os.makedirs(folder)
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=6000x4000", "-frames:v", "1",
                        "-q:v", "3", os.path.join(folder, "IMG_0001.JPG")], check=True)

        p = self.program
        p.wait_for_page(timeout=60)
        p.wait_until("return document.querySelector('.lv-splash') === null"
                     " && document.querySelector('.lv-nav') !== null;", timeout=30, what="the shell")
        indexed = p.invoke("catalog_index_folder", {"path": folder, "probeMetadata": False})
        self.assertTrue(indexed["ok"], indexed)
        assets = p.invoke("catalog_list_assets", {"catalogId": indexed["value"]["catalogId"]})
        self.assertTrue(assets["ok"], assets)
        [asset] = assets["value"]

        answer = p.invoke("asset_preview", {"assetId": asset["id"], "size": "LOUPE"})
        self.assertTrue(answer["ok"], answer)
        result = answer["value"]
        self.assertEqual(result["state"], "READY")
        self.assertEqual({k: result["value"][k] for k in ("width", "height", "source")},
                         {"width": 1600, "height": 1067, "source": "DECODED"})

        shown = p.execute_async(LOAD_IMAGE, "data:image/jpeg;base64," + result["value"]["jpegBase64"])
        self.assertEqual(shown, {"loaded": True, "width": 1600, "height": 1067})
        p.screenshot(os.path.join(OPTIONS.artifacts, "preview.png"))

        # A size in the wrong case never reaches the command.
        refused = p.invoke("asset_preview", {"assetId": asset["id"], "size": "loupe"})
        self.assertFalse(refused["ok"])
        self.assertIn("unknown variant `loupe`", str(refused["error"]))

        self.close_program()


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options("--artifacts")
    unittest.main(argv=argv, verbosity=2)
