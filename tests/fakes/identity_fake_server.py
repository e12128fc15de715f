"""The fake identity platform as a process of its own, for tests written in C++.

  identity_fake_server.py FOLDER [--plan JSON] [--refresh-token TOKEN]...

Makes a throw-away CA in FOLDER, serves on a free port of 127.0.0.1 and prints "PORT CA_FILE" on one line once it
listens. Every request is appended to FOLDER/requests.jsonl. --plan fills the fake's plan ({"token": [{"stall":
0.5}]}); each --refresh-token is a live refresh token of the user "u-1". Runs until it is terminated.
"""

import argparse
import json
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from identity_fake import IdentityFake  # noqa: E402
from tls_ca import make_ca  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--plan", default="{}")
    parser.add_argument("--refresh-token", action="append", default=[])
    options = parser.parse_args()
    ca, cert, key = make_ca(options.folder)
    fake = IdentityFake(cert, key, log_path=os.path.join(options.folder, "requests.jsonl"))
    fake.plan.update(json.loads(options.plan))
    for token in options.refresh_token:
        fake.refresh_tokens[token] = "u-1"
    print(fake.port, ca, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.pause()


main()
