import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { CentralSystem } from '../csms/centralsystem.js';
import { WebSocket } from '../lib/packages.js';
import { pause } from '../lib/waiting.js';

let folder;
let system;

before(() => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'csms-'));
});
after(() => fs.rmSync(folder, { recursive: true }));

beforeEach(async () => {
  system = new CentralSystem({ state: folder, stations: { CP1: '0a0b' } });
  await system.start();
});

/** A little station: connects, sends texts, collects what comes. */
class Station {
  static async open({
    id = 'CP1',
    password = Buffer.from([10, 11]),
    protocols = ['ocpp1.6'],
    ca = true,
    port = system.port,
  } = {}) {
    const station = new Station();
    station.received = [];
    station.socket = new WebSocket(`wss://127.0.0.1:${port}/ocpp/${id}`, protocols, {
      headers: { Authorization: `Basic ${Buffer.concat([Buffer.from(`${id}:`), password]).toString('base64')}` },
      ...(ca && { ca: fs.readFileSync(system.caFile) }),
    });
    station.socket.on('message', (data) => station.received.push(data.toString()));
    station.closed = new Promise((resolve) => {
      station.socket.on('close', (code, reason) => resolve({ code, reason: reason.toString() }));
    });
    await new Promise((resolve, reject) => {
      station.socket.once('open', resolve);
      station.socket.once('error', reject);
    });
    return station;
  }

  /** The first text from position `from` on that holds `part`. */
  async heard(part = '', from = 0) {
    const find = () => this.received.slice(from).find((text) => text.includes(part));
    for (let turn = 0; turn < 400 && find() === undefined; turn += 1) await pause(5);
    assert.notEqual(find(), undefined, `a frame with "${part}" came`);
    return find();
  }

  /** Sends a frame and gives the one that comes next, parsed. */
  async ask(frame) {
    const count = this.received.length;
    this.socket.send(JSON.stringify(frame));
    return JSON.parse(await this.heard('', count));
  }
}

const BOOT = { chargePointModel: 'M', chargePointVendor: 'V' };

test('a station with the right password gets in over TLS 1.3 with the subprotocol', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  assert.equal(station.socket.protocol, 'ocpp1.6');
  assert.equal(system.station('CP1').connection.tls.version, 'TLSv1.3');
  const [kind, id, payload] = await station.ask([2, 'a', 'BootNotification', BOOT]);
  assert.deepEqual([kind, id, payload.status, payload.interval], [3, 'a', 'Accepted', 300]);
  assert.deepEqual(system.violations, []);
});

test('a wrong password, an unknown station and another path are refused before the websocket opens', async (t) => {
  t.after(() => system.stop());
  await assert.rejects(Station.open({ password: Buffer.from([1]) }), /401/);
  await assert.rejects(Station.open({ id: 'CP2' }), /401/);
  await assert.rejects(Station.open({ id: 'a/b' }), /404/);
  assert.deepEqual(
    system.refusals.map(({ status }) => status),
    [401, 401, 404],
  );
});

test('a station that does not trust the authority fails in the handshake', async (t) => {
  t.after(() => system.stop());
  await assert.rejects(Station.open({ ca: false }), /certificate/);
  assert.equal(system.refusals.length, 0);
});

test('the door stays silent: TCP is accepted, the handshake never ends', async (t) => {
  t.after(() => system.stop());
  system.setDoor({ mode: 'silent' });
  const outcome = await Promise.race([
    Station.open().then(
      () => 'open',
      (error) => error.message,
    ),
    pause(200).then(() => 'waiting'),
  ]);
  assert.equal(outcome, 'waiting');
  assert.equal(system.tcpConnections, 1);
});

test('a frozen link answers no ping until it is thawed', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  let pongs = 0;
  station.socket.on('pong', () => {
    pongs += 1;
  });
  system.station('CP1').freeze();
  station.socket.ping();
  await pause(100);
  assert.equal(pongs, 0);
  system.station('CP1').thaw();
  for (let turn = 0; turn < 200 && pongs === 0; turn += 1) await pause(5);
  assert.equal(pongs, 1);
});

test('the door resets and answers with a status for as many connections as told', async (t) => {
  t.after(() => system.stop());
  system.setDoor({ mode: 'reset', times: 1 });
  await assert.rejects(Station.open(), /ECONNRESET|disconnected|hang up/);
  system.setDoor({ mode: 'http', status: 503, times: 1 });
  await assert.rejects(Station.open(), /503/);
  system.setDoor({ mode: 'open', subprotocol: null, times: 1 });
  await assert.rejects(Station.open(), /subprotocol/);
  await Station.open();
});

test('a payload against the schema is refused with CALLERROR and noted', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  const answer = await station.ask([2, 'a', 'BootNotification', { chargePointModel: 'M' }]);
  assert.deepEqual(answer.slice(0, 3), [4, 'a', 'OccurenceConstraintViolation']);
  const extra = await station.ask([2, 'b', 'Heartbeat', { more: 1 }]);
  assert.equal(extra[0], 4);
  const arity = await station.ask([2, 'c', 'Heartbeat']);
  assert.deepEqual(arity.slice(0, 3), [4, 'c', 'FormationViolation']);
  const long = await station.ask([2, 'x'.repeat(37), 'Heartbeat', {}]);
  assert.equal(long[2], 'FormationViolation');
  assert.equal(system.violations.length, 4);
});

test('answers of a station are validated too, also the code of its CALLERROR', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  station.socket.on('message', (data) => {
    const [, id, action] = JSON.parse(data);
    if (action === 'Reset') station.socket.send(JSON.stringify([3, id, { status: 'Perhaps' }]));
    if (action === 'FooBar') station.socket.send(JSON.stringify([4, id, 'NotImplemented', '', {}]));
    if (action === 'ClearCache') station.socket.send(JSON.stringify([4, id, 'NoSuchCode', '', {}]));
  });
  assert.deepEqual(await system.call('CP1', 'Reset', { type: 'Soft' }), { status: 'Perhaps' });
  await assert.rejects(system.call('CP1', 'FooBar'), { code: 'NotImplemented' });
  await assert.rejects(system.call('CP1', 'ClearCache'));
  assert.equal(system.violations.length, 2);
  assert.throws(() => system.call('CP1', 'Reset', { type: 'Gently' }), 'own calls are checked as well');
});

test('a message before acceptance is a violation, unless a TriggerMessage asked for it', async (t) => {
  t.after(() => system.stop());
  system.setBoot({ status: 'Pending', interval: 1 });
  const station = await Station.open();
  await station.ask([2, 'a', 'BootNotification', BOOT]);
  await station.ask([2, 'b', 'Heartbeat', {}]);
  assert.equal(system.violations.length, 1);
  const triggered = system.call('CP1', 'TriggerMessage', { requestedMessage: 'Heartbeat' });
  const call = JSON.parse(await station.heard('TriggerMessage'));
  station.socket.send(JSON.stringify([3, call[1], { status: 'Accepted' }]));
  await triggered;
  await station.ask([2, 'c', 'Heartbeat', {}]);
  assert.equal(system.violations.length, 1);
});

test('the boot sequence is given out one by one and its last entry stays', async (t) => {
  t.after(() => system.stop());
  system.setBoot(
    { status: 'Pending', interval: 5 },
    { status: 'Rejected', interval: 6 },
    { status: 'Accepted', interval: 7 },
  );
  const station = await Station.open();
  const seen = [];
  for (const id of ['a', 'b', 'c', 'd']) seen.push((await station.ask([2, id, 'BootNotification', BOOT]))[2]);
  assert.deepEqual(
    seen.map(({ status, interval }) => [status, interval]),
    [
      ['Pending', 5],
      ['Rejected', 6],
      ['Accepted', 7],
      ['Accepted', 7],
    ],
  );
});

test('a script answers with status, CALLERROR, delay, another id and twice, then the own answer returns', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  system.answer('Authorize', [
    { status: 'Blocked' },
    { error: { code: 'InternalError', description: 'no' } },
    { delayMs: 80 },
    { twice: true },
  ]);
  const ask = (id) => station.ask([2, id, 'Authorize', { idTag: 'T' }]);
  assert.equal((await ask('a'))[2].idTagInfo.status, 'Blocked');
  assert.deepEqual((await ask('b')).slice(0, 4), [4, 'b', 'InternalError', 'no']);
  const start = Date.now();
  await ask('c');
  assert.ok(Date.now() - start >= 75);
  await ask('d');
  assert.equal(system.frames({ direction: 'out' }).filter(({ id }) => id === 'd').length, 2);
  assert.equal((await ask('e'))[2].idTagInfo.status, 'Accepted');
  system.answer('Heartbeat', { wrongId: true });
  assert.notEqual((await station.ask([2, 'f', 'Heartbeat', {}]))[1], 'f');
});

test('a script answers malformed in each way', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  const texts = {};
  for (const malformed of ['json', 'payload', 'schema', 'arity']) {
    system.answer('Heartbeat', { malformed });
    station.socket.send(JSON.stringify([2, malformed, 'Heartbeat', {}]));
    texts[malformed] = await station.heard(`"${malformed}"`);
  }
  assert.throws(() => JSON.parse(texts.json));
  assert.deepEqual(JSON.parse(texts.payload), [3, 'payload', 'text']);
  assert.deepEqual(JSON.parse(texts.schema), [3, 'schema', { unexpectedMember: true }]);
  assert.deepEqual(JSON.parse(texts.arity), [3, 'arity']);
});

test('a script keeps silent', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  system.answer('Heartbeat', { silence: true });
  station.socket.send('[2,"a","Heartbeat",{}]');
  await pause(60);
  assert.deepEqual(station.received, []);
  await station.ask([2, 'b', 'Heartbeat', {}]);
  assert.deepEqual(
    system.station('CP1').overlaps.map(({ id, behind }) => [id, behind.id]),
    [['b', 'a']],
  );
});

test('a script closes with code and reason, and cuts before, during and after the answer', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  system.answer('Heartbeat', { close: { code: 1012, reason: 'restart', when: 'before' } });
  station.socket.send('[2,"a","Heartbeat",{}]');
  assert.deepEqual(await station.closed, { code: 1012, reason: 'restart' });
  const received = {};
  for (const cut of ['before', 'during', 'after']) {
    const next = await Station.open();
    system.answer('Heartbeat', { cut });
    next.socket.send(`[2,"${cut}","Heartbeat",{}]`);
    assert.equal((await next.closed).code, 1006);
    received[cut] = next.received.length;
  }
  assert.equal(received.before, 0);
  assert.equal(received.during, 0);
});

test('an answer is lost after the call was booked: silence with a cut, after a while', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  system.answer('StartTransaction', { silence: true, cut: 'after', delayMs: 30 });
  const payload = { connectorId: 1, idTag: 'A', meterStart: 0, timestamp: '2026-01-15T10:00:00Z' };
  station.socket.send(JSON.stringify([2, 'start', 'StartTransaction', payload]));
  assert.equal((await station.closed).code, 1006);
  assert.equal(station.received.length, 0);
  assert.equal(system.book.sessions.size, 1);
  const again = await Station.open();
  again.socket.send(JSON.stringify([2, 'start', 'StartTransaction', payload]));
  await system.waitFor(() => system.book.repeats.length === 1);
  assert.equal(system.book.sessions.size, 1);
});

test('an unknown member of a script is refused when it is written', async (t) => {
  t.after(() => system.stop());
  assert.throws(() => system.answer('Heartbeat', { silent: true }), /silent/);
});

test('after a restart on the same port the station is still known', async (t) => {
  t.after(() => system.stop());
  const first = await Station.open();
  await first.ask([2, 'a', 'BootNotification', BOOT]);
  const { port } = system;
  await system.stop();
  assert.equal((await first.closed).code, 1006);
  await assert.rejects(Station.open({ port }), /ECONNREFUSED/);
  await system.start();
  assert.equal(system.port, port);
  await Station.open({ port });
  assert.equal(system.station('CP1').registration, 'Accepted');
  assert.equal(system.station('CP1').connections.length, 2);
});

test('the wire log has one line a frame, pairs answers by id and holds no credentials', async (t) => {
  t.after(() => system.stop());
  const station = await Station.open();
  await station.ask([2, 'a', 'BootNotification', BOOT]);
  station.socket.on('message', (data) => {
    const [, id, action] = /^\[2,"(.*?)","(.*?)",.*\]$/.exec(data) ?? [];
    if (id === undefined) return;
    const rejected = { status: 'Rejected' };
    const value = {
      configurationKey: [{ key: 'AuthorizationKey', readonly: false, value: 'topsecret1' }],
      unknownKey: [],
    };
    station.socket.send(
      JSON.stringify([3, id, { ChangeConfiguration: rejected, GetConfiguration: value, GetDiagnostics: {} }[action]]),
    );
  });
  await system.call('CP1', 'ChangeConfiguration', { key: 'AuthorizationKey', value: 'topsecret2' });
  await system.call('CP1', 'GetConfiguration', { key: ['AuthorizationKey'] });
  await system.call('CP1', 'GetDiagnostics', { location: 'ftp://user:topsecret3@host/dir' });
  await system.station('CP1').sendRaw('[2,"x","ChangeConfiguration",{"key":"AuthorizationKey","value":"topsecret4"}');
  const lines = system.log.frames.map((frame) => system.log.format(frame));
  assert.equal(lines.length, 9);
  assert.match(lines[0], /CP1 -> CALL BootNotification \[a\] \{/);
  assert.match(lines[1], /CP1 <- CALLRESULT BootNotification \[a\] \+\d+ms \{/);
  assert.ok(!lines.join('\n').includes('topsecret'), lines.join('\n'));
  const file = fs.readFileSync(path.join(folder, 'wire.log'), 'utf8');
  assert.ok(!file.includes('topsecret'));
  assert.ok(file.includes('ftp://****@host/dir'));
});
