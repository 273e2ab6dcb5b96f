// Decodes FYERS HSM frames with the broker's own client (npm fyers-api-v3),
// the oracle of the conformance test.
//
//   node fyers_client_decode.js NODE_MODULES decode INPUT OUTPUT
//
// INPUT lines:
//   session {"token": ACCESS_TOKEN, "symbols": {TICKER: FYTOKEN, ...}}
//   frame HEX
// Each session loads the library afresh, connects its data socket to a
// stand-in WebSocket, subscribes the tickers (the symbol-token request is
// answered from the line) and then hands every frame to the socket as the
// server's binary message. OUTPUT has one JSON line per frame:
//   {"ticks": [what the library's "message" callback got, in order]}
//   or {"error": "..."} when the library threw while decoding it.
'use strict';

const fs = require('fs');
const path = require('path');
const Module = require('module');

const [nodeModules, mode, inputPath, outputPath] = process.argv.slice(2);
if (mode !== 'decode') {
  console.error('usage: fyers_client_decode.js NODE_MODULES decode INPUT OUTPUT');
  process.exit(2);
}
// require.cache is keyed by real paths; node_modules may be a link.
const libraryRoot = fs.realpathSync(path.join(nodeModules, 'fyers-api-v3'));

// The stand-in socket: it opens at once, records what the client sends, and
// the script delivers the server's frames through its onmessage.
let socket = null;
class StandInWebSocket {
  constructor(url) {
    this.url = url;
    this.readyState = StandInWebSocket.OPEN;
    this.sent = [];
    socket = this;
    setImmediate(() => this.onopen && this.onopen({}));
  }
  send(data) {
    this.sent.push(Buffer.from(data));
  }
  close() {
    this.readyState = StandInWebSocket.CLOSED;
  }
}
StandInWebSocket.CONNECTING = 0;
StandInWebSocket.OPEN = 1;
StandInWebSocket.CLOSING = 2;
StandInWebSocket.CLOSED = 3;

// The symbol-token request, answered from the session line.
let validSymbol = {};
const apiService = {
  axiosInstance: {
    post: async () => ({ data: { s: 'ok', validSymbol } }),
  },
};

const load = Module._load;
Module._load = function (request, parent, isMain) {
  if (request === 'ws') return StandInWebSocket;
  if (/apiService[\\/]apiService(\.js)?$/.test(request)) return apiService;
  return load.call(this, request, parent, isMain);
};

// The client paces its request queue with timers of up to a second; they
// run at once here, and every timer of a session ends with it.
const timers = new Set();
const realSetTimeout = global.setTimeout;
const realSetInterval = global.setInterval;
global.setTimeout = (fn, ms, ...args) => {
  const t = realSetTimeout(fn, Math.min(ms || 0, 1), ...args);
  timers.add(t);
  return t;
};
global.setInterval = (fn, ms, ...args) => {
  const t = realSetInterval(fn, Math.min(Math.max(ms || 0, 1), 2), ...args);
  timers.add(t);
  return t;
};
function endTimers() {
  for (const t of timers) {
    clearTimeout(t);
    clearInterval(t);
  }
  timers.clear();
}

function freshLibrary() {
  for (const key of Object.keys(require.cache)) {
    if (key.startsWith(libraryRoot)) delete require.cache[key];
  }
  const mapper = require(path.join(libraryRoot, 'HSM', 'mapper.js'));
  // The client's full-mode map drops open interest (it parses "oi" but
  // names no output for it); name it so that it is compared too.
  mapper.sf.full.oi = 'OI';
  return require(libraryRoot);
}

const sleep = () => new Promise((resolve) => realSetTimeout(resolve, 1));

// Waits until the client has sent `count` subscribe requests (type 4).
async function subscribed(count) {
  for (let i = 0; i < 20000; ++i) {
    if (socket && socket.sent.filter((b) => b.length > 2 && b[2] === 4).length >= count) return true;
    await sleep();
  }
  return false;
}

async function startSession(setup) {
  endTimers();
  socket = null;
  validSymbol = setup.symbols;
  const { fyersDataSocket } = freshLibrary();
  const received = [];
  const client = fyersDataSocket.getInstance(setup.token, path.dirname(outputPath), false);
  const tickers = Object.keys(setup.symbols);
  client.on('connect', () => client.subscribe(tickers));
  client.on('message', (message) => received.push(message));
  client.on('error', (error) => received.push({ error: String(error && (error.message || error)) }));
  client.on('close', () => {});
  client.connect();
  const indices = tickers.some((t) => t.endsWith('-INDEX'));
  const scrips = tickers.some((t) => !t.endsWith('-INDEX'));
  const ok = await subscribed((indices ? 1 : 0) + (scrips ? 1 : 0));
  return { received, ok };
}

async function main() {
  const lines = fs.readFileSync(inputPath, 'utf8').split('\n').filter((l) => l.length > 0);
  const out = [];
  let session = null;
  for (const line of lines) {
    const space = line.indexOf(' ');
    const kind = line.slice(0, space);
    const rest = line.slice(space + 1);
    if (kind === 'session') {
      session = await startSession(JSON.parse(rest));
      continue;
    }
    if (!session || !session.ok) {
      out.push(JSON.stringify({ error: 'the session did not subscribe' }));
      continue;
    }
    const bytes = Buffer.from(rest === '-' ? '' : rest, 'hex');
    const data = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    session.received.length = 0;
    try {
      socket.onmessage({ data });
      out.push(JSON.stringify({ ticks: session.received }));
    } catch (e) {
      out.push(JSON.stringify({ error: String(e && e.message), ticks: session.received }));
    }
  }
  endTimers();
  fs.writeFileSync(outputPath, out.join('\n') + '\n');
  process.exit(0);
}

main().catch((e) => {
  console.error(e && e.stack);
  process.exit(1);
});
