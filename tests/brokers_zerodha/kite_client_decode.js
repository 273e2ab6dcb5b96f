// Decodes KiteTicker frames with Zerodha's own client (npm kiteconnect), the
// oracle of the conformance test and of the decoder benchmark.
//
//   node kite_client_decode.js NODE_MODULES decode FRAMES OUT
//     FRAMES: one frame per line, hex ("-" for an empty frame). OUT: one JSON
//     array of ticks per frame.
//   node kite_client_decode.js NODE_MODULES bench FRAMES REPETITIONS
//     Decodes every frame again and again for about a second per repetition
//     and prints frames and packets per second for each, then the medians.
'use strict';

const fs = require('fs');
const path = require('path');

const [nodeModules, mode, framesPath, last] = process.argv.slice(2);
const { KiteTicker } = require(path.resolve(nodeModules, 'kiteconnect'));

// The client's socket handler hands every binary message longer than two
// bytes to parseBinary; that is the call driven here, without a socket.
const ticker = new KiteTicker({ api_key: 'conformance', access_token: 'conformance', reconnect: false });
const decode = (frame) => (frame.byteLength > 2 ? ticker.parseBinary(frame) : []);

function readFrames(file) {
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line.length > 0)
    .map((line) => {
      const bytes = Buffer.from(line === '-' ? '' : line, 'hex');
      return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    });
}

function seconds(date) {
  return date === null || date === undefined ? null : date.getTime() / 1000;
}

function simplify(tick) {
  const out = {
    token: tick.instrument_token,
    mode: tick.mode,
    last_price: tick.last_price,
  };
  if (tick.ohlc) out.ohlc = [tick.ohlc.open, tick.ohlc.high, tick.ohlc.low, tick.ohlc.close];
  if ('last_traded_quantity' in tick) out.last_qty = tick.last_traded_quantity;
  if ('volume_traded' in tick) out.volume = tick.volume_traded;
  if ('oi' in tick) out.oi = tick.oi;
  if ('exchange_timestamp' in tick) out.exchange_time = seconds(tick.exchange_timestamp);
  if (tick.depth) out.bid_ask = [tick.depth.buy[0].price, tick.depth.sell[0].price];
  return out;
}

const frames = readFrames(framesPath);

if (mode === 'decode') {
  const lines = frames.map((frame) => {
    try {
      return JSON.stringify(decode(frame).map(simplify));
    } catch (e) {
      return JSON.stringify({ error: String(e) });
    }
  });
  fs.writeFileSync(last, lines.join('\n') + '\n');
} else if (mode === 'bench') {
  const repetitions = Math.max(1, Number(last) || 5);
  let packets = 0;
  for (const frame of frames) packets += decode(frame).length;
  const framesPerSecond = [];
  const packetsPerSecond = [];
  let sink = 0;  // keeps the work observable
  for (let r = 0; r < repetitions; ++r) {
    let rounds = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    do {
      for (const frame of frames) sink += decode(frame).length;
      ++rounds;
      elapsed = Number(process.hrtime.bigint() - start) / 1e9;
    } while (elapsed < 1.0);
    framesPerSecond.push((rounds * frames.length) / elapsed);
    packetsPerSecond.push((rounds * packets) / elapsed);
    console.log(
      `repetition ${r + 1}: ${framesPerSecond[r].toFixed(0)} frames/s, ${packetsPerSecond[r].toFixed(0)} ticks/s`,
    );
  }
  const median = (values) => {
    const s = [...values].sort((a, b) => a - b);
    const m = s.length >> 1;
    return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
  };
  console.log(
    `median: ${median(framesPerSecond).toFixed(0)} frames/s, ${median(packetsPerSecond).toFixed(0)} ticks/s` +
      ` (${frames.length} frames, ${packets} ticks per pass, ${sink} decoded)`,
  );
} else {
  console.error('usage: kite_client_decode.js NODE_MODULES decode|bench FRAMES OUT|REPETITIONS');
  process.exit(2);
}
