// Decodes Upstox V3 market-data frames with the broker's own Node client
// (upstox-js-sdk), on the path its feeder takes for every WebSocket message:
// MarketDataFeederV3.decodeProtobuf, then JSON.stringify of the decoded
// message (which the feeder pushes to its listeners).
//
//   node upstox_sdk_decode.js NODE_MODULES FRAMES_FILE
//     prints one line per frame: {"ok":<the SDK's JSON>} or {"error":"..."}
//   node upstox_sdk_decode.js NODE_MODULES FRAMES_FILE --repeat N
//     decodes every frame N times and prints {"frames":..,"bytes":..,"seconds":[...]}
//     with the time of each pass over the frames
//
// FRAMES_FILE holds one frame per line, in hexadecimal.
"use strict";

const fs = require("fs");
const path = require("path");

function fail(message) {
  process.stdout.write(JSON.stringify({ fatal: message }) + "\n");
  process.exit(2);
}

const [modules, framesFile, flag, repeatText] = process.argv.slice(2);
if (!modules || !framesFile) fail("usage: upstox_sdk_decode.js NODE_MODULES FRAMES_FILE [--repeat N]");

let MarketDataFeederV3;
try {
  ({ MarketDataFeederV3 } = require(path.join(modules, "upstox-js-sdk", "dist", "feeder", "MarketDataFeederV3.js")));
} catch (e) {
  fail("cannot load upstox-js-sdk from " + modules + ": " + e.message);
}

const frames = fs
  .readFileSync(framesFile, "utf8")
  .split("\n")
  .filter((line, i, all) => line.length > 0 || i < all.length - 1)
  .map((hex) => Buffer.from(hex, "hex"));

// The feeder loads its .proto file asynchronously in its constructor.
const feeder = new MarketDataFeederV3([], "full");

function decodeOne(buffer) {
  return JSON.stringify(feeder.decodeProtobuf(buffer));
}

function compare() {
  const out = [];
  for (const frame of frames) {
    try {
      out.push('{"ok":' + decodeOne(frame) + "}");
    } catch (e) {
      out.push(JSON.stringify({ error: String(e && e.message ? e.message : e) }));
    }
  }
  process.stdout.write(out.join("\n") + "\n");
}

function bench(repeat) {
  let bytes = 0;
  for (const frame of frames) bytes += frame.length;
  let sink = 0;
  frames.forEach((frame, i) => {  // a warm-up pass, which also proves every frame decodes
    try {
      sink += decodeOne(frame).length;
    } catch (e) {
      fail("frame " + i + " does not decode: " + (e && e.message ? e.message : e));
    }
  });
  const seconds = [];
  for (let r = 0; r < repeat; ++r) {
    const start = process.hrtime.bigint();
    for (const frame of frames) sink += decodeOne(frame).length;
    seconds.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  process.stdout.write(JSON.stringify({ frames: frames.length, bytes, seconds, sink }) + "\n");
}

function whenReady(run, waited = 0) {
  if (feeder.protobufRoot) return run();
  if (waited > 10000) fail("upstox-js-sdk did not load its MarketDataFeedV3.proto");
  setTimeout(() => whenReady(run, waited + 10), 10);
}

if (flag === "--repeat") {
  const repeat = Number(repeatText);
  if (!Number.isInteger(repeat) || repeat < 1) fail("--repeat needs a positive count");
  whenReady(() => bench(repeat));
} else {
  whenReady(compare);
}
