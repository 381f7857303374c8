#!/usr/bin/python3
"""SMTP sink for the tests: listens on 127.0.0.1 and a free port, prints the port, and
stores every message as NNNNNN.eml (the DATA bytes as received) with NNNNNN.json (HELO
name, MAIL FROM, RCPT TO, TLS, AUTH user). Exits when its standard input closes."""
import argparse
import asyncio
import json
import os
import sys

from aiosmtpd.smtp import SMTP


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def store(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.rename(path + ".tmp", path)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = "%06d" % self.count
        auth = session.auth_data if getattr(session, "authenticated", False) else None
        if isinstance(auth, (bytes, bytearray)):
            auth = auth.decode("utf-8", "replace")
        elif auth is not None and hasattr(auth, "login"):
            auth = auth.login.decode("utf-8", "replace")
        meta = {
            "helo": session.host_name or "",
            "mail_from": envelope.mail_from or "",
            "rcpt_to": list(envelope.rcpt_tos),
            "tls": session.ssl is not None,
            "auth_user": auth or "",
        }
        # The message first, its envelope last: a listed envelope always has its message.
        self.store(base + ".eml", envelope.original_content)
        self.store(base + ".json", json.dumps(meta).encode())
        return "250 OK stored"


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    args = parser.parse_args()
    sink = Sink(args.folder)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(sink, hostname="sink.test", ident="Corvane test sink"),
        host="127.0.0.1", port=0)
    print(server.sockets[0].getsockname()[1], flush=True)
    closed = loop.create_future()
    loop.add_reader(sys.stdin, lambda: closed.done() or
                    (sys.stdin.buffer.read1(4096) or closed.set_result(None)))
    await closed


asyncio.run(main())
