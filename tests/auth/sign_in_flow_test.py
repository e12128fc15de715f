"""Sign-in, restore, refresh and sign-out of the real command layer (lumivane-cmd) against the fake identity
platform and revoke endpoint over TLS, with the keyring of scripts/with-keyring and a fake browser opened
through GIO.

Usage: scripts/with-keyring python3 sign_in_flow_test.py LUMIVANE_CMD
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import traceback
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes"))
import fake_browser  # noqa: E402
from identity_fake import IdentityFake  # noqa: E402
from tls_ca import make_ca  # noqa: E402

CMD = sys.argv[1]
API_KEY = "key with&odd=chars/é"
NOT_CONFIGURED = "Esta instalación no tiene configurado el inicio de sesión."
DEFAULT_AUTH = ("No se completó el inicio de sesión. Inténtalo de nuevo y termina el proceso en el navegador "
                "que se abre.")
PENDING = ("Sesión cerrada en este equipo. La revocación remota quedó pendiente y se reintentará al abrir de "
           "nuevo.")
SIGNED_OUT = {"authenticated": False, "user": None, "expiresAt": None}

if os.environ.get("LUMIVANE_PRIVATE_KEYRING") != "1":
    sys.exit("refusing to run outside scripts/with-keyring: this test writes to the keyring")


class Env:
    def __init__(self):
        self.scratch = tempfile.mkdtemp(prefix="lumivane-auth-")
        self.ca, cert, key = make_ca(self.scratch)
        self.fake = IdentityFake(cert, key)
        self.browser_log = os.path.join(self.scratch, "browser.log")
        self.logs = []
        self.install_browser()

    def install_browser(self):
        fake_browser.install(os.environ["XDG_DATA_HOME"], os.environ["XDG_CONFIG_HOME"])

    def run(self, *commands, configured=True, extra=None, data="data"):
        env = dict(os.environ)
        env.update({"LUMIVANE_LOG": "trace", "NO_COLOR": "1", "FAKE_BROWSER_LOG": self.browser_log})
        for key in ("VITE_IDENTITY_PLATFORM_API_KEY", "LUMIVANE_IDENTITY_ACCOUNTS_URL", "FAKE_BROWSER_STATE"):
            env.pop(key, None)
        if configured:
            env.update(self.fake.program_env(self.ca, API_KEY))
        env.update(extra or {})
        env = {key: value for key, value in env.items() if value is not None}
        done = subprocess.run([CMD, "--data-dir", os.path.join(self.scratch, data), *commands], env=env,
                              capture_output=True, text=True, timeout=120)
        self.logs.append(done.stderr)
        return [json.loads(line) for line in done.stdout.splitlines()], done.returncode

    def browser_visits(self):
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log) as f:
            return [json.loads(line) for line in f]

    def reset(self):
        self.fake.requests.clear()
        self.fake.plan.clear()
        if os.path.exists(self.browser_log):
            os.remove(self.browser_log)
        for account in ("oidc-session", "pending-remote-revocation"):
            subprocess.run(["secret-tool", "clear", "service", "Lumivane", "account", account], check=False)


def keyring(account):
    done = subprocess.run(["secret-tool", "lookup", "service", "Lumivane", "account", account],
                          capture_output=True, text=True)
    return done.stdout if done.returncode == 0 and done.stdout else None


def keyring_items(account):
    done = subprocess.run(["secret-tool", "search", "--all", "service", "Lumivane", "account", account],
                          capture_output=True, text=True)
    return done.stdout.count("[/")


def port_free(port):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # a TIME_WAIT port is free, a listening one not
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def is_status_of(answer, email):
    return answer.get("authenticated") is True and answer["user"]["email"] == email and \
        isinstance(answer["expiresAt"], int)


# ---- cases --------------------------------------------------------------------------------------------------

def test_local_only(env):
    answers, code = env.run("app_info", "auth_status", "auth_restore", "auth_sign_in", "auth_sign_out",
                            configured=False)
    check(answers[0]["authConfigured"] is False, answers[0])
    check(answers[1] == SIGNED_OUT, answers[1])
    for answer in answers[2:4]:
        check(answer == {"code": "AUTH", "message": NOT_CONFIGURED}, answer)
    check(answers[4] == SIGNED_OUT, answers[4])
    check(code == 1, "a rejected command sets the exit status")
    check(env.fake.requests == [] and env.browser_visits() == [], "nothing was contacted")


def test_sign_in_status_restore_sign_out(env):
    answers, code = env.run("auth_sign_in", "auth_status")
    check(code == 0, answers)
    check(is_status_of(answers[0], "ana@example.test"), answers[0])
    check(answers[1] == answers[0], "the status reads the session in memory")
    check(answers[0]["user"] == {"subject": "u-1", "email": "ana@example.test", "name": "Ana",
                                 "pictureUrl": None}, answers[0])

    create = env.fake.calls("createAuthUri")[0]
    check(create["path"].split("?")[0] == "/v1/accounts:createAuthUri", create["path"])
    check(urllib.parse.parse_qs(create["query"]) == {"key": [API_KEY]}, "the key is form-encoded in the query")
    continue_uri = json.loads(create["body"])["continueUri"]
    check(create["body"] == '{"authFlowType":"CODE_FLOW","continueUri":"%s","oauthScope":"openid email",'
          '"providerId":"google.com","tenantId":"tenant-7"}' % continue_uri, create["body"])
    check(continue_uri.startswith("http://127.0.0.1:") and continue_uri.endswith("/oauth/callback"), continue_uri)
    check(create["headers"].get("Content-Type") == "application/json", create["headers"])

    visit = env.browser_visits()[0]
    check("Signed in" in visit["page"], visit)
    idp = env.fake.calls("signInWithIdp")[0]
    check(idp["body"] == '{"requestUri":"%s","returnSecureToken":true,"sessionId":"%s","tenantId":"tenant-7"}'
          % (visit["redirect"], json.loads(idp["body"])["sessionId"]), idp["body"])
    check("%20email+profile" in visit["redirect"], "the query reaches the platform as the browser sent it")

    stored = json.loads(keyring("oidc-session"))
    check(list(stored) == ["refresh_token", "user", "saved_at"], stored)
    check(stored["refresh_token"] in env.fake.refresh_tokens, "the live refresh token is kept")

    # A new process starts with nothing in memory: status shows the stored user, restore refreshes.
    answers, code = env.run("auth_status", "auth_restore", "auth_status")
    check(answers[0] == {"authenticated": False, "user": answers[0]["user"], "expiresAt": None}, answers[0])
    check(answers[0]["user"]["subject"] == "u-1", answers[0])
    check(is_status_of(answers[1], "ana@example.test"), answers[1])
    token_call = env.fake.calls("token")[0]
    check(token_call["body"] == "grant_type=refresh_token&refresh_token=" + stored["refresh_token"], token_call)
    check(token_call["headers"].get("Content-Type") == "application/x-www-form-urlencoded", token_call)
    rotated = json.loads(keyring("oidc-session"))["refresh_token"]
    check(rotated != stored["refresh_token"] and rotated in env.fake.refresh_tokens, "the rotated token is kept")

    # Sign-out revokes the ID token in memory at the absolute path, whatever the base's path.
    answers, code = env.run("auth_restore", "auth_sign_out", "auth_status")
    check(code == 0 and answers[1] == SIGNED_OUT and answers[2] == SIGNED_OUT, answers)
    revoke = env.fake.calls("revoke")[0]
    check(revoke["path"] == "/v1/auth/revoke", revoke["path"])
    check(revoke["headers"]["Authorization"] == "Bearer " + env.fake.id_tokens[-1], "the live ID token is revoked")
    check(revoke["body"] == "" and revoke["headers"].get("Content-Length") == "0", revoke)
    check(keyring("oidc-session") is None and keyring("pending-remote-revocation") is None, "nothing stays")


def test_foreign_item_is_replaced(env):
    subprocess.run(["secret-tool", "store", "--label=other", "service", "Lumivane", "account", "oidc-session"],
                   input="left by another program", text=True, check=True)
    answers, code = env.run("auth_sign_in")
    check(code == 0, answers)
    check(keyring_items("oidc-session") == 1, "one item per service and account")
    check(json.loads(keyring("oidc-session"))["user"]["subject"] == "u-1", "the new session is read back")


def test_refused_sign_ins(env):
    cases = [
        ("another state", {"FAKE_BROWSER_STATE": "forged"}, {}, True),
        ("http sign-in page", {}, {"createAuthUri": [{"json": {"authUri": "http://127.0.0.1:9/x?state=s",
                                                                 "sessionId": "sid"}}]}, False),
        ("createAuthUri 503", {}, {"createAuthUri": [{"status": 503}]}, False),
        ("createAuthUri duplicate key", {}, {"createAuthUri": [{"body": '{"authUri":"https://a/?state=1",'
                                                                '"authUri":"https://b/","sessionId":"s"}'}]},
         False),
        ("createAuthUri 302 not followed", {}, {"createAuthUri": [{"redirect": "https://127.0.0.1:9/"}]}, False),
        ("unknown certificate", {"LUMIVANE_TLS_CA_FILE": None}, {}, False),
        ("signInWithIdp not JSON", {}, {"signInWithIdp": [{"body": "<html>"}]}, True),
        ("signInWithIdp reset", {}, {"signInWithIdp": [{"reset": True}]}, True),
        ("signInWithIdp cut short", {}, {"signInWithIdp": [{"json": {"idToken": "x"}, "truncate": True}]}, True),
    ]
    for name, extra, plan, browser_opened in cases:
        env.reset()
        env.fake.plan.update({k: list(v) for k, v in plan.items()})
        answers, code = env.run("auth_sign_in", extra=extra)
        check(answers == [{"code": "AUTH", "message": DEFAULT_AUTH}], (name, answers))
        check(bool(env.browser_visits()) == browser_opened, (name, env.browser_visits()))
        check(keyring("oidc-session") is None, (name, "nothing stored"))
        if name == "another state":
            check(env.fake.calls("signInWithIdp") == [], "the code is never sent")
        check(port_free(47821), (name, "the listener's port is closed"))


def test_opener_failure_closes_the_port(env):
    env.reset()
    mimeapps = os.path.join(os.environ["XDG_CONFIG_HOME"], "mimeapps.list")
    desktop = os.path.join(os.environ["XDG_DATA_HOME"], "applications", "lumivane-fake-browser.desktop")
    os.remove(mimeapps)
    os.remove(desktop)
    try:
        answers, code = env.run("auth_sign_in")
        check(answers == [{"code": "AUTH", "message": DEFAULT_AUTH}], answers)
        check(port_free(47821), "the port is closed")
        check("not_configured" in env.logs[-1], "the opener failure is logged by its code")
    finally:
        env.install_browser()


def test_dead_bus_is_the_auth_default(env):
    env.run("auth_sign_in")
    env.fake.requests.clear()
    dead = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(env.scratch, "no-bus")}
    answers, code = env.run("auth_status", "auth_restore", "auth_sign_out", extra=dead)
    check(answers == [{"code": "AUTH", "message": DEFAULT_AUTH}] * 3, answers)
    check(code == 1 and env.fake.requests == [], "nothing was sent without the keyring")


def test_refresh_failures_end_the_stored_session(env):
    for plan in ([{"status": 400}], [{"status": 503}], [{"json": {"id_token": "x", "refresh_token": "y",
                                                                  "expires_in": 3600, "user_id": "u-1"}}],
                 [{"json": {"id_token": "x", "refresh_token": "y", "expires_in": "1", "user_id": "u-2"}}]):
        env.reset()
        env.run("auth_sign_in")
        env.fake.plan["token"] = list(plan)
        answers, code = env.run("auth_restore")
        check(answers == [SIGNED_OUT], (plan, answers))
        check(keyring("oidc-session") is None, (plan, "the stored session is cleared"))


def test_pending_revocation_over_three_starts(env):
    env.reset()
    env.fake.plan["revoke"] = [{"status": 503}, {"reset": True}, {"status": 502}]
    answers, code = env.run("auth_sign_in", "auth_sign_out")
    check(answers[1] == {"code": "AUTH", "message": PENDING}, answers)
    check(json.loads(keyring("pending-remote-revocation"))["attempts"] == 1, keyring("pending-remote-revocation"))
    check(keyring("oidc-session") is None, "signed out locally at once")
    answers, code = env.run("auth_restore")
    check(answers == [SIGNED_OUT], answers)
    check(json.loads(keyring("pending-remote-revocation"))["attempts"] == 2, "second attempt counted")
    answers, code = env.run("auth_restore")
    check(answers == [SIGNED_OUT], answers)
    check(keyring("pending-remote-revocation") is None, "the budget is spent after three attempts")
    check("remote logout retry budget exhausted" in env.logs[-1], "the exhausted budget is logged")
    check(len(env.fake.calls("revoke")) == 3 and env.fake.calls("token") == [], "restore never refreshed")


def test_revoke_200_ends_without_retry(env):
    env.reset()
    env.fake.plan["revoke"] = [{"status": 200}]
    answers, code = env.run("auth_sign_in", "auth_sign_out")
    check(answers[1] == {"code": "AUTH",
                         "message": "Sesión cerrada en este equipo, pero no se pudo cerrar la sesión remota."},
          answers)
    check(keyring("pending-remote-revocation") is None, "the marker is deleted")


def test_no_secret_in_logs_or_answers(env):
    secrets = set(env.fake.id_tokens) | set(env.fake.refresh_tokens)
    for record in env.fake.requests:
        body = record["body"]
        if record["name"] == "signInWithIdp":
            payload = json.loads(body)
            secrets.add(payload["sessionId"])
            secrets.update(v for k, v in [p.split("=", 1) for p in payload["requestUri"].split("?", 1)[1].split("&")]
                           if k == "code")
    secrets.update(["key+with", "odd=chars", API_KEY])
    text = "\n".join(env.logs)
    check("authentication failed" in text and "credential store fit" in text, "the trace log was captured")
    for secret in secrets:
        check(secret not in text, "a secret reached the log")
    data = os.path.join(env.scratch, "data")
    for root, _, files in os.walk(data):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                content = f.read()
            for secret in secrets:
                check(secret.encode() not in content, "a secret reached the data folder: " + name)


CASES = [test_local_only, test_sign_in_status_restore_sign_out, test_foreign_item_is_replaced,
         test_refused_sign_ins, test_opener_failure_closes_the_port, test_dead_bus_is_the_auth_default,
         test_refresh_failures_end_the_stored_session,
         test_pending_revocation_over_three_starts, test_revoke_200_ends_without_retry,
         test_no_secret_in_logs_or_answers]


def main():
    env = Env()
    failures = 0
    try:
        for case in CASES:
            env.reset()
            try:
                case(env)
                print("ok   " + case.__name__)
            except Exception:
                failures += 1
                print("FAIL " + case.__name__)
                traceback.print_exc()
                print(env.logs[-1][-3000:] if env.logs else "")
    finally:
        env.fake.close()
        shutil.rmtree(env.scratch, ignore_errors=True)
    sys.exit(1 if failures else 0)


main()
