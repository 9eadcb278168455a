#!/usr/bin/env node
// Calls one operation of the camera's ONVIF services through the npm `onvif`
// client, as a client program would, and prints the outcome as one JSON line:
//   {"ok": true, "result": ..., "xml": "<reply>"}  or  {"ok": false, "error": "...", "xml": ...}
// Exit code 0 when the operation succeeded, 1 when it failed, 2 on bad usage.
//
// Usage: onvif-call.js '{"host": "127.0.0.1", "port": 8080, "username": "admin",
//                        "password": "...", "method": "getHostname", "args": [...]}'
// With "steps" in place of "method" (a list of {"method", "args", optional
// "concurrent": n} or {"post":
// path, "body": text}), the steps run in order on one Cam, so that a
// subscription made by one step is used by the next; a "post" step sends its
// body to the path as a plain HTTP POST (no credentials). The outcome is
// {"ok": <all succeeded>, "steps": [one outcome per step]}, ending at the
// first failure. A {"pause": true} step prints the line {"paused": <step>}
// and goes on once a line arrives on stdin, so that the caller can act on
// the camera between two steps.
// `method` "probe" runs a WS-Discovery probe instead (args: [{timeout: ms}]) and
// prints the answering devices' probe matches.
// The service addresses are the camera's fixed paths, so no GetCapabilities
// call is needed first (autoconnect is off); "fromCapabilities" leaves them
// to a getCapabilities step.
'use strict';
const path = require('path');
const url = require('url');
const onvif = require(path.join(__dirname, 'node_modules', 'onvif'));

function print(outcome, code) {
  process.stdout.write(JSON.stringify(outcome) + '\n', () => process.exit(code));
}

let request;
try {
  request = JSON.parse(process.argv[2] || '');
} catch (e) {
  process.stderr.write('usage: onvif-call.js JSON (' + e.message + ')\n');
  process.exit(2);
}

const args = Array.isArray(request.args) ? request.args : [];
// An argument member {"$date": "<ISO 8601 text>"} stands for a Date (as
// setSystemDateAndTime's dateTime), which JSON cannot carry.
function reviveDates(value) {
  if (!value || typeof value !== 'object')
    return value;
  for (const key of Object.keys(value)) {
    const member = value[key];
    if (member && typeof member === 'object' && typeof member.$date === 'string')
      value[key] = new Date(member.$date);
    else
      reviveDates(member);
  }
  return value;
}
reviveDates(args);
for (const step of Array.isArray(request.steps) ? request.steps : [])
  reviveDates(step.args);
const timer = setTimeout(() => print({ok: false, error: 'no answer within the time limit'}, 1),
                         request.timeout || 30000);

if (request.method === 'probe') {
  const matches = [];
  onvif.Discovery.on('device', (cam, rinfo, xml) => {
    matches.push({address: rinfo.address, port: rinfo.port, xml: xml});
  });
  onvif.Discovery.on('error', (err) => matches.push({error: String(err)}));
  onvif.Discovery.probe(Object.assign({resolve: false}, args[0] || {}), (err) => {
    clearTimeout(timer);
    print({ok: !err, error: err ? String(err) : undefined, result: matches}, err ? 1 : 0);
  });
} else {
  const base = 'http://' + (request.host || '127.0.0.1') + ':' + (request.port || 80);
  const cam = new onvif.Cam({
    hostname: request.host || '127.0.0.1',
    port: request.port || 80,
    username: request.username,
    password: request.password,
    timeout: request.timeout || 30000,
    autoconnect: false,
  });
  cam.uri = {};
  // With "fromCapabilities": true the addresses are left for a getCapabilities
  // step to fill, as a client that starts from the device service does.
  for (const [name, service] of Object.entries(request.fromCapabilities ? {} : {
         device: 'device_service', deviceIO: 'device_service', media: 'media_service', ptz: 'ptz_service',
         imaging: 'imaging_service', events: 'eventing_service',
         recording: 'recording_control_service', search: 'recording_search_service',
         replay: 'replay_service'})) {
    cam.uri[name] = url.parse(base + '/onvif/' + service);
  }
  // The addresses the client holds at the end ("uri" of the outcome).
  const addresses = () => Object.fromEntries(Object.entries(cam.uri || {}).map(
      ([name, address]) => [name, address.href]));
  if (Array.isArray(request.steps)) {
    const http = require('http');
    const outcomes = [];
    const finish = (ok) => {
      clearTimeout(timer);
      print({ok: ok, steps: outcomes, uri: addresses()}, ok ? 0 : 1);
    };
    const next = (i) => {
      if (i >= request.steps.length)
        return finish(true);
      const step = request.steps[i];
      if (step.pause) {
        process.stdout.write(JSON.stringify({paused: i}) + '\n');
        process.stdin.once('data', () => {
          process.stdin.pause();
          outcomes.push({ok: true});
          next(i + 1);
        });
        return;
      }
      if (step.post) {
        const body = Buffer.from(step.body || '');
        const req = http.request(base + step.post, {method: 'POST', headers: {
          'Content-Type': 'application/soap+xml', 'Content-Length': body.length}}, (res) => {
          let text = '';
          res.on('data', (d) => { text += d; });
          res.on('end', () => {
            const ok = res.statusCode === 200;
            outcomes.push({ok: ok, status: res.statusCode, xml: text});
            ok ? next(i + 1) : finish(false);
          });
        });
        req.on('error', (e) => { outcomes.push({ok: false, error: String(e)}); finish(false); });
        req.end(body);
        return;
      }
      if (typeof cam[step.method] !== 'function') {
        outcomes.push({ok: false, error: 'no such method: ' + step.method});
        return finish(false);
      }
      // "concurrent": n sends the call n times at once; the first answer is
      // the step's outcome and the others are left unanswered.
      let answered = false;
      for (let k = 0; k < (step.concurrent || 1); ++k) {
        cam[step.method](...(Array.isArray(step.args) ? step.args : []), (err, result, xml) => {
          if (answered)
            return;
          answered = true;
          if (err) {
            outcomes.push({ok: false, error: err.message || String(err), xml: xml});
            return finish(false);
          }
          outcomes.push({ok: true, result: result, xml: xml});
          next(i + 1);
        });
      }
    };
    next(0);
  } else if (typeof cam[request.method] !== 'function') {
    clearTimeout(timer);
    print({ok: false, error: 'no such method: ' + request.method}, 2);
  } else {
    cam[request.method](...args, (err, result, xml) => {
      clearTimeout(timer);
      if (err)
        print({ok: false, error: err.message || String(err), xml: xml}, 1);
      else
        print({ok: true, result: result, xml: xml}, 0);
    });
  }
}
