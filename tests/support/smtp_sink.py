#!/usr/bin/python3
"""SMTP sink for the tests: listens on 127.0.0.1 and free ports and prints them as one JSON
line: "plain" (no TLS, no AUTH), and with --cert/--key also "starttls" (STARTTLS required,
AUTH required) and "smtps" (TLS from the first byte, AUTH LOGIN only). It stores every
message as NNNNNN.eml (the DATA bytes as received) with NNNNNN.json (HELO name, MAIL FROM,
RCPT TO, TLS, AUTH user), and everything a client sends on a connection, as the server
read it (after TLS: decrypted), in conn-NNNNNN.txt. With --introspect the TLS ports also
take AUTH XOAUTH2 and OAUTHBEARER, checking the token at that introspection endpoint.
Exits when its standard input closes."""
import argparse
import asyncio
import json
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult

from token_logins import TokenLogins


class Sink:
    def __init__(self, folder):
        self.tokens = None
        self.folder = folder
        self.count = 0
        self.connections = 0

    def store(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.rename(path + ".tmp", path)

    def transcript(self):
        self.connections += 1
        name = os.path.join(self.folder, "conn-%06d.txt" % self.connections)
        return open(name, "ab", buffering=0)

    async def auth_XOAUTH2(self, server, args):
        return await self.tokens.auth_XOAUTH2(server, args)

    async def auth_OAUTHBEARER(self, server, args):
        return await self.tokens.auth_OAUTHBEARER(server, args)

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
            "tls": server.implicit_tls or session.ssl is not None,
            "auth_user": auth or "",
        }
        # The message first, its envelope last: a listed envelope always has its message.
        self.store(base + ".eml", envelope.original_content)
        self.store(base + ".json", json.dumps(meta).encode())
        return "250 OK stored"


class RecordingSMTP(SMTP):
    """Writes what the client sends to the connection's transcript before handling it."""

    def __init__(self, sink, implicit_tls=False, **options):
        super().__init__(sink, hostname="sink.test", ident="Corvane test sink", **options)
        self.sink = sink
        self.implicit_tls = implicit_tls
        self.record = None

    def data_received(self, data):
        if self.record is None:
            self.record = self.sink.transcript()
        self.record.write(data)
        super().data_received(data)

    def connection_lost(self, error):
        if self.record is not None:
            self.record.close()
        super().connection_lost(error)


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == user.encode() and auth_data.password == password.encode()
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return check


async def main():
    # A client that gives up a handshake (as the tests make it) is no fault of the sink.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore", DeprecationWarning)
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--introspect")
    parser.add_argument("--introspect-client", default="")
    parser.add_argument("--introspect-secret", default="")
    args = parser.parse_args()
    sink = Sink(args.folder)
    if args.introspect:
        sink.tokens = TokenLogins(args.introspect, args.introspect_client, args.introspect_secret)
    loop = asyncio.get_running_loop()

    async def listen(factory, context=None):
        server = await loop.create_server(factory, host="127.0.0.1", port=0, ssl=context)
        return server.sockets[0].getsockname()[1]

    ports = {"plain": await listen(lambda: RecordingSMTP(sink))}
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        check = authenticator(args.user, args.password)
        no_tokens = [] if args.introspect else ["XOAUTH2", "OAUTHBEARER"]
        ports["starttls"] = await listen(lambda: RecordingSMTP(
            sink, tls_context=context, require_starttls=True, auth_required=True,
            authenticator=check, auth_exclude_mechanism=no_tokens))
        ports["smtps"] = await listen(lambda: RecordingSMTP(
            sink, implicit_tls=True, auth_require_tls=False, authenticator=check,
            auth_exclude_mechanism=["PLAIN"] + no_tokens), context)
    print(json.dumps(ports), flush=True)
    closed = loop.create_future()
    loop.add_reader(sys.stdin, lambda: closed.done() or
                    (sys.stdin.buffer.read1(4096) or closed.set_result(None)))
    await closed


asyncio.run(main())
