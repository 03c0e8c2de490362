// SPDX-License-Identifier: GPL-3.0-or-later
// The listener's page: the band's spectrum and waterfall, the listener's own
// channel tuned from here, its audio played as it arrives.
'use strict';

const AUDIO_FRAME = 1, WATERFALL_FRAME = 2;
const MODES = ['am', 'usb', 'lsb', 'cw', 'fm'];
const SPECTRUM_SHARE = 0.3;  // of the canvas's height, above the waterfall
const AXIS_HEIGHT = 18;
// The audio is scheduled `cushion` ahead: CUSHION_LEAST at first, half as much
// again after each underrun up to CUSHION_MOST, so that a steady link keeps the
// delay short and a jittery one stops breaking up. When more than LAG_SLACK
// beyond the cushion stays queued for LAG_PATIENCE (frames that came at once
// after a stall), or more than LAG_MOST is, what waits is dropped: the stream
// catches up instead of lagging for ever.
const CUSHION_LEAST = 0.04, CUSHION_MOST = 0.2;
const LAG_SLACK = 0.05, LAG_PATIENCE = 0.5, LAG_MOST = 0.5;

const STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50,
  55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,
  371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707,
  1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132,
  7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623,
  27086, 29794, 32767];
const INDEX_MOVES = [-1, -1, -1, -1, 2, 4, 6, 8];

function decodeAdpcm(bytes, offset, count, predictor, index, out) {
  for (let i = 0; i < count; i++) {
    const byte = bytes[offset + (i >> 1)];
    const code = (i & 1) ? byte >> 4 : byte & 15;
    const step = STEPS[index];
    let difference = step >> 3;
    if (code & 4) difference += step;
    if (code & 2) difference += step >> 1;
    if (code & 1) difference += step >> 2;
    predictor += (code & 8) ? -difference : difference;
    predictor = Math.max(-32768, Math.min(32767, predictor));
    index = Math.max(0, Math.min(88, index + INDEX_MOVES[code & 7]));
    out[i] = predictor;
  }
}

// What the tests and the curious can read.
const state = window.quendal = {
  connected: false, operator: false, audioFrames: 0, rows: 0, f: 0, m: 'am', w: 0, audio: 'none', closed: '',
  centre: 0, rate: 0, labels: [], viewLow: 0, viewSpan: 0, zoom: 1, where: [],
  sq: false, sqDb: -100, nb: false, nbT: 10, nr: false, nrP: 50, an: false,
  cushion: CUSHION_LEAST, underruns: 0, catchUps: 0, frameWait: 0,
};
// A pointer this close to a passband edge drags the edge (the filter's width).
const EDGE_GRIP = 6;
const ZOOMS = [1, 2, 4, 8];

const $ = (id) => document.getElementById(id);
const canvas = $('band'), context = canvas.getContext('2d');
let band = null, socket = null, widths = [[], [], [], [], []];
let audio = null, gain = null, next = 0, queued = [], laggingSince = null;
let waterfall = null, lastRow = null;

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}
function tune(hz) { send('tune ' + Math.round(hz)); }
function notice(text) { $('notice').textContent = text; }

// Audio: an AudioContext may start suspended until a click or a key.
function startAudio() {
  if (!audio) {
    const Context = window.AudioContext || window.webkitAudioContext;
    audio = new Context();
    gain = audio.createGain();
    gain.connect(audio.destination);
    setVolume();
  }
  if (audio.state === 'suspended') audio.resume();
  state.audio = audio.state;
  audio.onstatechange = () => {
    state.audio = audio.state;
    if (audio.state === 'running' && $('notice').dataset.gesture) {
      notice('');
      delete $('notice').dataset.gesture;
    }
  };
}
function setVolume() {
  if (!gain) return;
  const volume = Number($('volume').value) / 100;
  gain.gain.value = $('mute').checked ? 0 : volume * volume;
}
function play(samples) {
  if (!audio || audio.state !== 'running') return;
  const buffer = audio.createBuffer(1, samples.length, band.audioRate);
  buffer.copyToChannel(samples, 0);
  const source = audio.createBufferSource();
  source.buffer = buffer;
  source.connect(gain);
  const now = audio.currentTime;
  if (next < now + 0.01) {  // an underrun (or the start): start again with a cushion
    if (next > 0) {
      state.underruns++;
      state.cushion = Math.min(state.cushion * 1.5, CUSHION_MOST);
    }
    next = now + state.cushion;
  }
  const lagging = next > now + state.cushion + LAG_SLACK;
  if (!lagging) laggingSince = null;
  else if (laggingSince === null) laggingSince = now;
  if (next > now + LAG_MOST || (lagging && now - laggingSince > LAG_PATIENCE)) {
    // Behind: drop what waits and catch up.
    state.catchUps++;
    laggingSince = null;
    for (const waiting of queued) waiting.stop();
    queued = [];
    next = now + state.cushion;
  }
  source.start(next);
  // How long this frame's last sample waits to be played, output's own delay aside.
  state.frameWait = next + buffer.duration - now;
  next += buffer.duration;
  queued.push(source);
  source.onended = () => { queued = queued.filter((s) => s !== source); };
}

function onAudio(bytes) {
  const count = bytes[3] | (bytes[4] << 8);
  const predictor = ((bytes[5] | (bytes[6] << 8)) << 16) >> 16;
  const pcm = new Float32Array(count);
  const out = new Int16Array(count);
  decodeAdpcm(bytes, 8, count, predictor, bytes[7], out);
  for (let i = 0; i < count; i++) pcm[i] = out[i] / 32768;
  state.audioFrames++;
  play(pcm);
}

// The stretch of the band shown: the whole band, or the zoomed share of it the
// server's rows cover (it says which with each change).
let view = {first: 0, count: 1, of: 1};
// The zoom asked for, ahead of the server's answer (state.zoom is what is shown).
let wantedZoom = 1;
function showView() {
  if (!band) return;
  state.viewLow = band.centre - band.rate / 2 + (view.first / view.of) * band.rate;
  state.viewSpan = (view.count / view.of) * band.rate;
}
function hzAt(x) {
  return state.viewLow + (x / canvas.width) * state.viewSpan;
}
function xAt(hz) {
  return ((hz - state.viewLow) / state.viewSpan) * canvas.width;
}
function setZoom(zoom, centreHz) {
  wantedZoom = zoom;
  send('zoom ' + zoom);
  pan(centreHz);
}
function pan(centreHz) { send('pan ' + Math.max(0, Math.round(centreHz))); }

function resize() {
  const width = Math.max(1, canvas.clientWidth), height = Math.max(1, canvas.clientHeight);
  if (canvas.width === width && canvas.height === height) return;
  canvas.width = width;
  canvas.height = height;
  waterfall = context.createImageData(width, 1);
  context.fillStyle = '#000';
  context.fillRect(0, 0, width, height);
}

function colour(level) {  // 0..1 to a dark-blue, cyan, yellow, white scale
  const t = Math.max(0, Math.min(1, level));
  return [Math.min(255, 600 * t * t), Math.min(255, 400 * t), 60 + 160 * Math.sin(Math.PI * t)];
}

// A row's levels in whole dB (see web/WaterfallRow.hpp): 4-bit steps of -7..+7 dB,
// 15 followed by the level itself in two nibbles.
function onRow(bytes) {
  const bins = bytes[1] | (bytes[2] << 8);
  const db = new Array(bins);
  let nibble = 0, level = 0;
  const next = () => {
    const byte = bytes[3 + (nibble >> 1)];
    return (nibble++ & 1) ? byte >> 4 : byte & 15;
  };
  for (let i = 0; i < bins && 3 + (nibble >> 1) < bytes.length; i++) {
    const code = next();
    if (code === 15) {
      const high = next();
      level = (high << 4) | next();
    } else {
      level = Math.max(0, Math.min(255, level + code - 7));
    }
    db[i] = level - 200;
  }
  const sorted = db.slice().sort((a, b) => a - b);
  const floor = sorted[Math.floor(bins * 0.3)];
  lastRow = {db, floor};
  state.rows++;
  draw(true);
}

function draw(newRow) {
  if (!band) return;
  resize();
  const width = canvas.width, height = canvas.height;
  const top = Math.round(height * SPECTRUM_SHARE);
  const fallTop = top + AXIS_HEIGHT;
  if (newRow && lastRow) {
    // The waterfall moves down a row; the newest row goes on top.
    context.drawImage(canvas, 0, fallTop, width, height - fallTop - 1, 0, fallTop + 1, width,
                      height - fallTop - 1);
    const {db, floor} = lastRow;
    for (let x = 0; x < width; x++) {
      const level = (db[Math.floor((x / width) * db.length)] - floor) / 60;
      const [r, g, b] = colour(level);
      waterfall.data.set([r, g, b, 255], x * 4);
    }
    context.putImageData(waterfall, 0, fallTop);
  }
  // The spectrum.
  context.fillStyle = '#0b0f16';
  context.fillRect(0, 0, width, fallTop);
  if (lastRow) {
    const {db, floor} = lastRow;
    context.strokeStyle = '#8fd3ff';
    context.beginPath();
    for (let x = 0; x < width; x++) {
      const level = (db[Math.floor((x / width) * db.length)] - floor + 10) / 80;
      const y = top - Math.max(0, Math.min(1, level)) * (top - 2);
      if (x === 0) context.moveTo(x, y); else context.lineTo(x, y);
    }
    context.stroke();
  }
  // The band plan's stretches along the top, the memories' names below them.
  context.font = '11px sans-serif';
  let memoryRow = 0;
  for (const [low, high, name, kind] of state.labels) {
    const x = Math.round(xAt(low)), end = Math.round(xAt(high));
    if (end < 0 || x >= width) continue;
    if (kind === 'band') {
      context.fillStyle = 'rgba(90, 140, 220, 0.35)';
      context.fillRect(x, 0, Math.max(2, end - x), 13);
      context.fillStyle = '#dde3ee';
      context.fillText(name, Math.max(0, x) + 2, 10);
    } else {
      const y = 26 + 12 * (memoryRow++ % 3);  // three rows, so that neighbours stay legible
      context.fillStyle = '#9be7a0';
      context.fillRect(x, 14, 1, y - 14);
      context.fillText(name, x + 2, y);
    }
  }
  // The passband of the listener's channel.
  const [low, high] = passband();
  context.fillStyle = 'rgba(255, 255, 255, 0.18)';
  context.fillRect(xAt(state.f + low), 0, Math.max(1, xAt(state.f + high) - xAt(state.f + low)), top);
  context.fillStyle = '#ff5a5a';
  context.fillRect(Math.round(xAt(state.f)), 0, 1, top);
  // The kHz axis, of the stretch shown.
  context.fillStyle = '#1d2430';
  context.fillRect(0, top, width, AXIS_HEIGHT);
  context.fillStyle = '#dde3ee';
  context.font = '11px sans-serif';
  const spacing = [100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000]
    .find((s) => (s / state.viewSpan) * width >= 70) || 1000000;
  const first = Math.ceil(state.viewLow / spacing) * spacing;
  state.axis = [];
  for (let hz = first; hz <= state.viewLow + state.viewSpan; hz += spacing) {
    const x = Math.round(xAt(hz));
    context.fillRect(x, top, 1, 4);
    context.fillText(String(hz / 1000), x + 2, top + 14);
    state.axis.push(hz);
  }
  // Where the others listen: a mark on the axis's lower edge, over the waterfall.
  context.fillStyle = '#f2c46b';
  for (const {f, n} of state.where) {
    if (f === Math.round(state.f / 100) * 100 && n === 1) continue;  // the listener alone
    const x = Math.round(xAt(f));
    if (x < 0 || x >= width) continue;
    context.beginPath();
    context.moveTo(x - 4, top + AXIS_HEIGHT);
    context.lineTo(x + 4, top + AXIS_HEIGHT);
    context.lineTo(x, top + AXIS_HEIGHT - 6);
    context.fill();
  }
}

function clearWaterfall() {
  const top = Math.round(canvas.height * SPECTRUM_SHARE) + AXIS_HEIGHT;
  context.fillStyle = '#000';
  context.fillRect(0, top, canvas.width, canvas.height - top);
}

function passband() {
  const w = state.w;
  switch (state.m) {
    case 'usb': return [300, 300 + w];
    case 'lsb': return [-300 - w, -300];
    default: return [-w / 2, w / 2];
  }
}

function showTuning() {
  const entry = $('frequency');
  if (document.activeElement !== entry) entry.value = (state.f / 1000).toFixed(3);
  $('mode').value = state.m;
  const filter = $('filter');
  filter.innerHTML = '';
  for (const width of widths[MODES.indexOf(state.m)] || []) {
    const option = document.createElement('option');
    option.value = width;
    option.textContent = width >= 1000 ? (width / 1000) + ' kHz' : width + ' Hz';
    filter.appendChild(option);
  }
  filter.value = String(state.w);
  for (const [id, key] of [['squelch', 'sq'], ['blanker', 'nb'], ['reduction', 'nr'], ['notch', 'an']]) {
    $(id).checked = state[key];
  }
  for (const [id, key] of [['squelch-level', 'sqDb'], ['blanker-level', 'nbT'], ['reduction-level', 'nrP']]) {
    if (document.activeElement !== $(id)) $(id).value = String(state[key]);
  }
  // The address follows the tuning, so that it can be shared.
  history.replaceState(null, '', '?f=' + state.f + '&m=' + state.m);
  draw(false);
}

function onText(text) {
  const message = JSON.parse(text);
  switch (message.t) {
    case 'band':
      band = message;
      widths = message.widths;
      state.centre = message.centre;
      if ($('attenuator').options.length === 0) {
        for (let i = 0; i < 3; i++) $('attenuator').add(new Option((i * message.attenuatorStepDb) + ' dB', String(i)));
      }
      if (document.activeElement !== $('board-frequency')) {
        $('board-frequency').value = (message.dial / 1000).toFixed(3);
      }
      state.rate = message.rate;
      state.labels = message.labels || [];
      showView();
      draw(false);
      break;
    case 'view':
      view = message;
      state.zoom = Math.round(message.of / message.count);
      showView();
      clearWaterfall();
      draw(false);
      break;
    case 'where':
      state.where = message.f.map((f, i) => ({f, n: message.n[i]}));
      draw(false);
      break;
    case 'tuned':
      for (const key of ['f', 'm', 'w', 'sq', 'sqDb', 'nb', 'nbT', 'nr', 'nrP', 'an']) state[key] = message[key];
      showTuning();
      break;
    case 'meter': {
      $('meter-text').textContent = message.s + ' ' + message.dbm.toFixed(0) + ' dBm';
      const fraction = Math.max(0, Math.min(1, (message.dbm + 127) / 114));
      $('meter-bar').style.width = (fraction * 100) + '%';
      $('listeners').textContent = message.listeners + (message.listeners === 1 ? ' listener' : ' listeners');
      break;
    }
    case 'operator':
      state.operator = true;
      $('login').hidden = true;
      $('board').hidden = false;
      break;
    case 'notice':
      notice(message.text);
      break;
    case 'closed':
      state.closed = message.text;
      notice(message.text);
      break;
  }
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
  socket = new WebSocket(scheme + location.host + '/ws');
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => {
    state.connected = true;
    // A deep link: /?f=HZ&m=MODE.
    const query = new URLSearchParams(location.search);
    const mode = (query.get('m') || '').toLowerCase();
    if (MODES.includes(mode)) send('mode ' + mode);
    if (/^\d{1,10}$/.test(query.get('f') || '')) send('tune ' + query.get('f'));
  };
  socket.onmessage = (event) => {
    if (typeof event.data === 'string') {
      onText(event.data);
      return;
    }
    const bytes = new Uint8Array(event.data);
    if (bytes[0] === AUDIO_FRAME && band) onAudio(bytes);
    else if (bytes[0] === WATERFALL_FRAME) onRow(bytes);
  };
  socket.onclose = (event) => {
    state.connected = false;
    if (!state.closed) {
      state.closed = event.reason || 'The connection to the station has ended.';
      notice(state.closed + ' Reload the page to listen again.');
    }
  };
}

// The passband's edge under the pointer (-1 low, 1 high), if it is in the spectrum.
function edgeAt(x, y) {
  if (!band || y > Math.round(canvas.height * SPECTRUM_SHARE)) return 0;
  const [low, high] = passband();
  if (Math.abs(x - xAt(state.f + high)) <= EDGE_GRIP) return 1;
  if (Math.abs(x - xAt(state.f + low)) <= EDGE_GRIP) return -1;
  return 0;
}
// The width that puts the dragged edge at `hz` (the server picks the nearest offered).
function widthWithEdgeAt(hz) {
  const from = hz - state.f;
  switch (state.m) {
    case 'usb': return from - 300;
    case 'lsb': return -from - 300;
    default: return 2 * Math.abs(from);
  }
}
function inAxis(y) {
  const top = Math.round(canvas.height * SPECTRUM_SHARE);
  return y >= top && y < top + AXIS_HEIGHT;
}
// Canvas pixels from a pointer's CSS pixels.
function canvasX(event) { return event.offsetX * canvas.width / Math.max(1, canvas.clientWidth); }
function canvasY(event) { return event.offsetY * canvas.height / Math.max(1, canvas.clientHeight); }

// Tuning by click, drag and wheel on the band; dragging a passband edge sets the
// filter; dragging the axis pans a zoomed view; two fingers pinch the zoom about
// their midpoint and pan; keys step.
let dragFrom = null;
// The pointers down on the band (at most two), where they are in canvas pixels.
const pointers = new Map();
// Two fingers: the frequency that stays under their midpoint, and the zoom and
// the fingers' distance when they landed.
let pinch = null, lastPan = null;
function fingers() {
  const [a, b] = [...pointers.values()];
  return {x: (a.x + b.x) / 2, distance: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y))};
}
function startPinch() {
  // A first finger's drag that a second one turns into a pinch tuned nothing.
  if (dragFrom && dragFrom.moved && dragFrom.grip === 'tune') tune(dragFrom.f);
  if (dragFrom && dragFrom.moved && dragFrom.grip === 'edge') send('filter ' + dragFrom.w);
  dragFrom = null;
  const {x, distance} = fingers();
  pinch = {hz: hzAt(x), zoom: wantedZoom, distance};
  lastPan = null;
}
function movePinch() {
  const {x, distance} = fingers();
  // The nearest of the zoom's steps to how far the fingers have spread.
  const step = Math.round(Math.log2(pinch.zoom * distance / pinch.distance));
  const zoom = ZOOMS[Math.max(0, Math.min(ZOOMS.length - 1, step))];
  // The view's centre that puts the pinch's frequency under the fingers' midpoint.
  const centre = Math.round(pinch.hz + (0.5 - x / canvas.width) * band.rate / zoom);
  if (zoom !== wantedZoom) setZoom(zoom, centre);
  else if (centre !== lastPan) pan(centre);
  lastPan = centre;
}
canvas.addEventListener('pointerdown', (event) => {
  startAudio();
  if (pointers.size === 2) return;
  const x = canvasX(event), y = canvasY(event);
  pointers.set(event.pointerId, {x, y});
  canvas.setPointerCapture(event.pointerId);
  if (pointers.size === 2) {
    if (band) startPinch();
    return;
  }
  const grip = edgeAt(x, y) ? 'edge' : inAxis(y) ? 'pan' : 'tune';
  dragFrom = {x, f: state.f, w: state.w, low: state.viewLow, moved: false, grip};
});
canvas.addEventListener('pointermove', (event) => {
  const x = canvasX(event);
  if (pointers.has(event.pointerId)) pointers.set(event.pointerId, {x, y: canvasY(event)});
  if (pinch) {
    if (pointers.has(event.pointerId)) movePinch();
    return;
  }
  if (!dragFrom) {
    canvas.style.cursor = edgeAt(x, canvasY(event)) ? 'ew-resize' : inAxis(canvasY(event)) ? 'grab' : '';
    return;
  }
  if (!band) return;
  const dx = x - dragFrom.x;
  if (Math.abs(dx) < 3 && !dragFrom.moved) return;
  dragFrom.moved = true;
  const dhz = (dx / canvas.width) * state.viewSpan;
  if (dragFrom.grip === 'edge') send('filter ' + Math.max(0, Math.round(widthWithEdgeAt(hzAt(x)))));
  else if (dragFrom.grip === 'pan') pan(dragFrom.low + state.viewSpan / 2 - dhz);
  else tune(dragFrom.f + dhz);
});
// A lifted finger ends a pinch; the one left down does nothing until it too is lifted.
function pointerGone(event) {
  pointers.delete(event.pointerId);
  if (pinch && pointers.size < 2) pinch = null;
}
canvas.addEventListener('pointerup', (event) => {
  if (dragFrom && !dragFrom.moved && dragFrom.grip === 'tune' && band) tune(hzAt(canvasX(event)));
  dragFrom = null;
  pointerGone(event);
});
canvas.addEventListener('pointercancel', (event) => {
  dragFrom = null;
  pointerGone(event);
});
canvas.addEventListener('wheel', (event) => {
  event.preventDefault();
  if (event.ctrlKey) {  // also a touchpad's pinch
    const index = ZOOMS.indexOf(wantedZoom) + (event.deltaY < 0 ? 1 : -1);
    if (index >= 0 && index < ZOOMS.length) setZoom(ZOOMS[index], hzAt(canvasX(event)));
    return;
  }
  if (event.shiftKey) {
    pan(state.viewLow + state.viewSpan / 2 + (event.deltaY < 0 ? -1 : 1) * state.viewSpan / 10);
    return;
  }
  const step = Number($('step').value);
  tune(Math.round(state.f / step) * step + (event.deltaY < 0 ? step : -step));
}, {passive: false});
$('zoom-in').addEventListener('click', () => {
  const index = ZOOMS.indexOf(wantedZoom);
  if (index < ZOOMS.length - 1) setZoom(ZOOMS[index + 1], state.f);
});
$('zoom-out').addEventListener('click', () => {
  const index = ZOOMS.indexOf(wantedZoom);
  if (index > 0) setZoom(ZOOMS[index - 1], state.f);
});
// The channel's tools, each sent whole: on with its level, or off.
function sendTool(verb, id) {
  send(verb + ' ' + ($(verb).checked ? String(Math.round(Number($(id).value) || 0)) : 'off'));
}
for (const verb of ['squelch', 'blanker', 'reduction']) {
  $(verb).addEventListener('change', () => sendTool(verb, verb + '-level'));
  $(verb + '-level').addEventListener('change', () => {
    if (!Number.isFinite(Number($(verb + '-level').value)) || $(verb + '-level').value === '') return;
    $(verb).checked = true;
    sendTool(verb, verb + '-level');
  });
}
$('notch').addEventListener('change', () => send('notch ' + ($('notch').checked ? 'on' : 'off')));
document.addEventListener('keydown', (event) => {
  startAudio();
  if (event.target === $('frequency')) return;
  const step = Number($('step').value);
  if (event.key === 'ArrowRight' || event.key === 'ArrowUp') tune(state.f + step);
  else if (event.key === 'ArrowLeft' || event.key === 'ArrowDown') tune(state.f - step);
});
document.addEventListener('pointerdown', startAudio);
$('frequency').addEventListener('change', () => {
  const khz = Number($('frequency').value.replace(',', '.'));
  if (Number.isFinite(khz) && khz > 0) tune(khz * 1000);
  else notice('Type the frequency in kHz, e.g. 6075.000.');
  $('frequency').blur();
});
$('mode').addEventListener('change', () => send('mode ' + $('mode').value));
$('filter').addEventListener('change', () => send('filter ' + $('filter').value));
$('volume').addEventListener('input', setVolume);
// The operator's controls: the board itself, for every listener.
for (let i = 0; i < 8; i++) $('input').add(new Option(String(i + 1), String(i)));
$('login-button').addEventListener('click', () => {
  if ($('password').value) send('login ' + $('password').value);
  $('password').value = '';
});
$('board-frequency').addEventListener('change', () => {
  const khz = Number($('board-frequency').value.replace(',', '.'));
  if (Number.isFinite(khz) && khz > 0) send('board ' + Math.round(khz * 1000));
  else notice('Type the board\'s frequency in kHz, e.g. 7100.000.');
});
$('input').addEventListener('change', () => send('input ' + $('input').value));
$('attenuator').addEventListener('change', () => send('attenuator ' + $('attenuator').value));
$('mute').addEventListener('change', setVolume);
window.addEventListener('resize', () => draw(false));
// Keeps the connection open while the page is open, without counting as an action.
setInterval(() => send('ping'), 30000);

startAudio();
if (audio.state !== 'running') {
  notice('Click or press a key to start the audio.');
  $('notice').dataset.gesture = '1';
}
connect();
