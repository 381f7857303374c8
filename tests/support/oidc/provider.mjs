// The OpenID provider of the sign-in tests, on 127.0.0.1 and a free port (printed as one
// JSON line once it listens). Its clients:
//   corvane-test   the program, an installed (native) public client: PKCE, loopback
//                  redirects on any port, rotated refresh tokens, hour-long access tokens
//   corvane-brief  the same with access tokens that expire after ten seconds
//   mail-servers   the mail servers, which check access tokens by introspection
// The login form takes any user name and password; the user name becomes the subject.
// For the tests it also answers, under /test/:
//   POST /test/expire-access-tokens   every access token issued so far stops being valid
//   POST /test/revoke-refresh-tokens  every refresh token issued so far is revoked
//   GET  /test/grants                 the grant types the token endpoint granted, in order
//   GET  /test/tokens                 every access and refresh token issued, as given out
// Exits when its standard input closes.
import http from 'node:http';
import Provider from 'oidc-provider';

const introspectionSecret = process.argv[2];
if (!introspectionSecret) {
    console.error('usage: provider.mjs INTROSPECTION_SECRET');
    process.exit(2);
}

const nativeClient = (id) => ({
    client_id: id,
    application_type: 'native',
    token_endpoint_auth_method: 'none',
    redirect_uris: ['http://127.0.0.1/'],
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
});

const accessTokens = [];
const refreshTokens = [];
const grants = [];
const issued = []; // opaque tokens: the value given out is the token's id

const configuration = {
    clients: [
        nativeClient('corvane-test'),
        nativeClient('corvane-brief'),
        {
            client_id: 'mail-servers',
            client_secret: introspectionSecret,
            redirect_uris: [],
            grant_types: [],
            response_types: [],
        },
    ],
    cookies: { keys: [introspectionSecret] },
    scopes: ['openid', 'offline_access', 'smtp', 'pop3'],
    features: {
        introspection: { enabled: true },
        revocation: { enabled: true },
    },
    pkce: { required: () => true },
    // Installed programs keep their sign-in: a refresh token for every code exchange.
    issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
    ttl: {
        AccessToken: (ctx, token, client) => (client.clientId === 'corvane-brief' ? 10 : 3600),
        RefreshToken: 86400,
    },
    findAccount: async (ctx, id) => ({ accountId: id, claims: async () => ({ sub: id }) }),
};

async function testControls(ctx, next) {
    if (!ctx.path.startsWith('/test/'))
        return next();
    if (ctx.method === 'POST' && ctx.path === '/test/expire-access-tokens') {
        await Promise.all(accessTokens.splice(0).map((token) => token.destroy()));
        ctx.body = { done: true };
    } else if (ctx.method === 'POST' && ctx.path === '/test/revoke-refresh-tokens') {
        await Promise.all(refreshTokens.splice(0).map((token) => token.destroy()));
        ctx.body = { done: true };
    } else if (ctx.method === 'GET' && ctx.path === '/test/grants') {
        ctx.body = { grants };
    } else if (ctx.method === 'GET' && ctx.path === '/test/tokens') {
        ctx.body = { tokens: issued };
    } else {
        ctx.status = 404;
    }
}

// The issuer names the real port, so the pages' links lead back here: the server listens
// first and hands its requests to the provider made for that port.
let handle = null;
const server = http.createServer((request, response) => handle(request, response));
server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    const provider = new Provider(`http://127.0.0.1:${port}`, configuration);
    provider.on('access_token.saved', (token) => {
        accessTokens.push(token);
        issued.push(token.jti);
    });
    provider.on('refresh_token.saved', (token) => {
        refreshTokens.push(token);
        issued.push(token.jti);
    });
    provider.on('grant.success', (ctx) => grants.push(ctx.oidc.params.grant_type));
    provider.use(testControls);
    handle = provider.callback();
    console.log(JSON.stringify({ port }));
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
