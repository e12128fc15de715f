#!/usr/bin/env python3
"""End-to-end: sign-in from the top bar through a fake browser, the session restored by a new run, and sign-out.

  scripts/with-keyring auth_e2e.py --binary build/bin/lumivane

The program signs in against the fake identity platform of tests/fakes (TLS from a CA made at test time) and
keeps the session in the private keyring of scripts/with-keyring. GIO opens the sign-in page in
tests/fakes/fake_browser.py, which waits for a go-ahead file before it follows the page, so the button can be
read while the browser is open. Needs a display (ctest runs it on its own Xvfb display, e2e/own_display.sh).
"""

import os
import subprocess
import sys
import shutil
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "fakes"))
import fake_browser  # noqa: E402
from identity_fake import IdentityFake  # noqa: E402
from tls_ca import make_ca  # noqa: E402
from webdriver_client import ProgramTestCase, parse_test_options  # noqa: E402

OPTIONS = None
SIGN_IN = "Iniciar sesión con RUMA ID"
OPENING = "Abriendo el navegador…"
SIGN_OUT = "Cerrar sesión"

# The top bar's sign-in control, read in one go.
CONTROL = """
const bar = document.querySelector('header.lv-topbar');
if (bar === null) return null;
const text = (el) => el.textContent.trim();
return {
  chips: [...bar.querySelectorAll('.lv-chip--ok, .lv-chip--danger, .lv-chip--warn')].map(
      (c) => ({ tone: c.className, text: text(c) })),
  buttons: [...bar.querySelectorAll('button.lv-button')].map((b) => ({ text: text(b), disabled: b.disabled })),
};
"""


def keyring(account):
    done = subprocess.run(["secret-tool", "lookup", "service", "Lumivane", "account", account],
                          capture_output=True, text=True)
    return done.stdout if done.returncode == 0 and done.stdout else None


class SignIn(ProgramTestCase):
    def setUp(self):
        if os.environ.get("LUMIVANE_PRIVATE_KEYRING") != "1":
            self.fail("refusing to run outside scripts/with-keyring: this test writes to the keyring")
        self.scratch = tempfile.mkdtemp(prefix="lumivane-e2e-auth-fakes-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        ca, cert, key = make_ca(self.scratch)
        self.fake = IdentityFake(cert, key)
        self.addCleanup(self.fake.close)
        fake_browser.install(os.environ["XDG_DATA_HOME"], os.environ["XDG_CONFIG_HOME"])
        self.go_ahead = os.path.join(self.scratch, "go-ahead")
        env = self.fake.program_env(ca, "e2e-key")
        env.update({"XDG_DATA_HOME": os.environ["XDG_DATA_HOME"], "FAKE_BROWSER_HOLD": self.go_ahead,
                    "FAKE_BROWSER_LOG": os.path.join(self.scratch, "browser.log")})
        self.start_program(OPTIONS.binary, "lumivane-e2e-auth-", extra_env=env)

    def wait_for_shell(self):
        self.program.wait_for_page(timeout=60)
        self.program.wait_until("return document.querySelector('.lv-splash') === null"
                                " && document.querySelector('.lv-nav') !== null;", timeout=60, what="the shell")

    def control(self):
        return self.program.execute(CONTROL)

    def wait_for_control(self, what, test):
        return self.program.wait_until(
            "const c = (() => {" + CONTROL + "})(); return c !== null && (" + test + ") ? c : null;",
            timeout=60, what=what)

    def button(self, label):
        found = [e for e in self.program.find_elements("header.lv-topbar button.lv-button")
                 if self.program.element_text(e).strip() == label]
        self.assertEqual(len(found), 1, (label, self.control()))
        return found[0]

    def test_sign_in_restore_and_sign_out(self):
        p = self.program
        self.wait_for_shell()
        self.wait_for_control("the sign-in button",
                              f"c.buttons.length === 1 && c.buttons[0].text === '{SIGN_IN}'"
                              " && !c.buttons[0].disabled")
        self.assertEqual(self.fake.calls("token"), [], "nothing stored, nothing refreshed")

        # While the browser is open the button waits, disabled.
        p.click(self.button(SIGN_IN))
        waiting = self.wait_for_control("the waiting button", f"c.buttons.some((b) => b.text === '{OPENING}')")
        self.assertEqual(waiting["buttons"], [{"text": OPENING, "disabled": True}])
        deadline = time.time() + 30
        while not self.fake.calls("createAuthUri") and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.fake.calls("createAuthUri"), "the sign-in page was asked for")
        time.sleep(1)  # the browser stays open a while: the button keeps waiting
        self.assertEqual(self.fake.calls("signInWithIdp"), [], "the browser has not come back yet")
        self.assertEqual(self.control()["buttons"], [{"text": OPENING, "disabled": True}])
        with open(self.go_ahead, "w"):
            pass
        signed_in = self.wait_for_control("the e-mail chip", "c.chips.some((x) => x.text === 'ana@example.test')")
        self.assertEqual(signed_in["chips"], [{"tone": "lv-chip lv-chip--ok", "text": "ana@example.test"}])
        self.assertEqual(signed_in["buttons"], [{"text": SIGN_OUT, "disabled": False}])
        self.assertIsNotNone(keyring("oidc-session"))

        # A new run restores the stored session at start.
        self.restart_program()
        p = self.program
        self.wait_for_shell()
        restored = self.wait_for_control("the restored chip",
                                         "c.chips.some((x) => x.text === 'ana@example.test')")
        self.assertEqual(restored["buttons"], [{"text": SIGN_OUT, "disabled": False}])
        self.assertEqual(len(self.fake.calls("token")), 1, "the stored refresh token was exchanged once")

        # Sign-out revokes the restored ID token and shows the sign-in button again.
        p.click(self.button(SIGN_OUT))
        signed_out = self.wait_for_control("the sign-in button after sign-out",
                                           f"c.buttons.some((b) => b.text === '{SIGN_IN}' && !b.disabled)")
        self.assertEqual(signed_out, {"chips": [], "buttons": [{"text": SIGN_IN, "disabled": False}]})
        [revoke] = self.fake.calls("revoke")
        self.assertEqual(revoke["headers"]["Authorization"], "Bearer " + self.fake.id_tokens[-1])
        self.assertIsNone(keyring("oidc-session"))
        self.assertIsNone(keyring("pending-remote-revocation"))


if __name__ == "__main__":
    OPTIONS, argv = parse_test_options()
    unittest.main(argv=argv)
