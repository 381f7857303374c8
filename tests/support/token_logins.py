"""AUTH XOAUTH2 and AUTH OAUTHBEARER (RFC 7628) for the test SMTP sink: the access token
is checked by introspection at the test's OpenID provider, as dovecot's oauth2 password
database does for POP3. A token passes when the provider calls it active and its subject
is the user the client names; else the client gets the error challenge (base64 JSON) and,
after its answer, 535."""
import asyncio
import base64
import json
import urllib.parse
import urllib.request

from aiosmtpd.smtp import AuthResult, LoginPassword


class TokenLogins:
    def __init__(self, introspection_url, client, secret):
        self.introspection_url = introspection_url
        self.credentials = base64.b64encode(("%s:%s" % (client, secret)).encode()).decode()

    def _introspect(self, token):
        request = urllib.request.Request(
            self.introspection_url, urllib.parse.urlencode({"token": token}).encode())
        request.add_header("Authorization", "Basic " + self.credentials)
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.load(reply)

    async def _check(self, server, args, parse):
        if len(args) == 2:
            try:
                response = base64.b64decode(args[1], validate=True)
            except ValueError:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        else:
            response = await server.challenge_auth("")
            if not isinstance(response, bytes):
                return AuthResult(success=False, handled=True)
        user, token = parse(response)
        if user is None or token is None:
            await server.push("501 5.5.2 Malformed initial response")
            return AuthResult(success=False, handled=True)
        loop = asyncio.get_running_loop()
        info = await loop.run_in_executor(None, self._introspect, token)
        if info.get("active") is True and info.get("sub") == user:
            return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))
        error = json.dumps({"status": "invalid_token", "schemes": "bearer", "scope": "smtp"})
        await server.challenge_auth(error)  # the client's answer ends the exchange
        return AuthResult(success=False, handled=False)

    async def auth_XOAUTH2(self, server, args):
        def parse(response):
            fields = dict(part.split("=", 1) for part in response.decode().split("\x01") if "=" in part)
            bearer = fields.get("auth", "")
            return fields.get("user"), bearer[7:] if bearer.startswith("Bearer ") else None
        return await self._check(server, args, parse)

    async def auth_OAUTHBEARER(self, server, args):
        def parse(response):
            header, _, rest = response.decode().partition("\x01")
            gs2 = header.split(",")
            user = next((p[2:] for p in gs2 if p.startswith("a=")), None)
            if user is not None:
                user = user.replace("=2C", ",").replace("=3D", "=")
            fields = dict(part.split("=", 1) for part in rest.split("\x01") if "=" in part)
            bearer = fields.get("auth", "")
            return user, bearer[7:] if bearer.startswith("Bearer ") else None
        return await self._check(server, args, parse)
