// The page of `lexaro-cli serve`: the relays, the run, the program and its timeline, kept live
// from the server's event stream. Plain script, no build step.
'use strict';

const TOKEN_KEY = 'lexaro-token';
const RELAY_COUNT = 8;
const DAY = 86400;
const SVG_NS = 'http://www.w3.org/2000/svg';

const $ = (id) => document.getElementById(id);

// What the server last told us. `seconds` was true at `secondsAt` (performance.now(), ms) and
// runs on locally between events.
const state = {
    relays: '00000000', running: false, row: null, loop: false, seconds: null,
    port: null, timing: '', name: '', file: '', revision: null,
};
let secondsAt = 0;
let program = null;
// The server's offset from UTC in minutes, learnt from a firing's wall time; until then the
// browser's own (the usual case: the phone and the box share a time zone).
let serverOffsetMinutes = -new Date().getTimezoneOffset();
let timeline = null;
let timelineRequest = 0;
// What the status line shows: '' (nothing or a note), 'error' (a request failed) or
// 'connection' (the event stream is down); each clears when its cause goes.
let statusKind = '';
// The event stream, and its reconnection when the browser has given it up.
let events = null;
let eventCount = 0;  // events received, to tell whether an answer may be older than them
let reconnectTimer = 0;
let reconnectDelay = 1000;
let lost = false;

class ApiError extends Error {
    constructor(message, status) {
        super(message);
        this.status = status;
    }
}

// ---- Requests ----

async function api(method, path, body) {
    const headers = {};
    const token = sessionStorage.getItem(TOKEN_KEY);
    if (token) headers.Authorization = 'Bearer ' + token;
    const init = { method, headers, cache: 'no-store' };
    if (body !== undefined) {
        headers['Content-Type'] = 'application/json';
        init.body = JSON.stringify(body);
    }
    let response;
    try {
        response = await fetch(path, init);
    } catch (e) {
        throw new ApiError('The server cannot be reached.', 0);
    }
    let data = null;
    try {
        data = await response.json();
    } catch (e) {
        data = null;
    }
    if (response.status === 401) {
        askForToken(token !== null);
        throw new ApiError('The server needs its access token.', 401);
    }
    if (!response.ok) {
        const message = data && typeof data.error === 'string' ? data.error : response.statusText;
        throw new ApiError(`${response.status}: ${message}`, response.status);
    }
    return data;
}

// A command from a button: the answer is the new state.
async function command(method, path, body) {
    try {
        const before = eventCount;
        const answer = await api(method, path, body);
        // An event that came while the answer was on its way may be newer than the answer (a
        // change made elsewhere, a firing); the change made here comes as an event too. So the
        // answer counts only where no event came since, or the stream is down.
        if (eventCount === before || !events || events.readyState !== EventSource.OPEN)
            applyState(answer);
        if (statusKind === 'error') showStatus('');
    } catch (e) {
        showError(e);
    }
}

function showStatus(text, kind = '') {
    $('status').textContent = text;
    $('status').classList.toggle('error', kind !== '');
    statusKind = text === '' ? '' : kind;
}

function showError(e) {
    if (e.status === 401) return;  // the token form says it
    // An unreachable server is the connection's trouble: it clears once the stream is back.
    showStatus('Error: ' + e.message, e.status === 0 ? 'connection' : 'error');
}

// ---- The token ----

function askForToken(refused) {
    if (refused) sessionStorage.removeItem(TOKEN_KEY);
    const form = $('token-form');
    if (!form.hidden) return;
    form.hidden = false;
    form.querySelector('label').textContent = refused
        ? 'The token was refused. Enter the access token of this server.'
        : 'This server needs its access token.';
    if (events) events.close();
    $('token-input').focus();
}

$('token-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const token = $('token-input').value.trim();
    if (!token) return;
    sessionStorage.setItem(TOKEN_KEY, token);
    $('token-input').value = '';
    $('token-form').hidden = true;
    start();
});

// ---- Live events ----

function connectEvents() {
    if (events) events.close();
    const token = sessionStorage.getItem(TOKEN_KEY);
    events = new EventSource('api/events' + (token ? '?token=' + encodeURIComponent(token) : ''));
    events.onopen = () => {
        reconnectDelay = 1000;
        if (statusKind === 'connection') showStatus('');
        // The server may have been restarted with another program under the same revision.
        if (lost) loadProgram();
        lost = false;
    };
    events.onerror = () => {
        lost = true;
        showStatus('Connection lost; reconnecting…', 'connection');
        // The browser retries a dropped stream itself; a refused one (a status other than 200)
        // stays closed, so ask again after a while, which also finds out about a token.
        if (events.readyState === EventSource.CLOSED) scheduleReconnect();
    };
    const on = (name, handler) =>
        events.addEventListener(name, (e) => {
            ++eventCount;
            handler(JSON.parse(e.data));
        });
    on('state', applyState);
    on('firing', (d) => {
        learnServerOffset(d.wall);
        setSeconds(d.seconds);
        Object.assign(state, { relays: d.relays, row: d.row });
        scheduleRender();
    });
    on('relays', (d) => {
        state.relays = d.relays;
        scheduleRender();
    });
    on('output', (d) => {
        state.port = d.port;
        scheduleRender();
    });
    on('run', (d) => {
        const changed = d.running !== state.running;
        if (d.running && changed) setSeconds(0);
        if (!d.running) state.seconds = null;
        state.running = d.running;
        if (d.reason === 'error') showStatus('The run ended on an error.', 'error');
        scheduleRender();
        if (changed) loadTimeline();
    });
    on('program', (d) => {
        if (d.revision !== state.revision) {
            state.revision = d.revision;
            loadProgram();
        }
    });
}

function scheduleReconnect() {
    clearTimeout(reconnectTimer);
    reconnectTimer = setTimeout(async () => {
        try {
            applyState(await api('GET', 'api/state'));
            connectEvents();
        } catch (e) {
            if (e.status !== 401) scheduleReconnect();
        }
    }, reconnectDelay);
    reconnectDelay = Math.min(reconnectDelay * 2, 30000);
}

function learnServerOffset(wall) {
    const m = /([+-])(\d\d):(\d\d)$/.exec(wall || '');
    if (m) serverOffsetMinutes = (m[1] === '-' ? -1 : 1) * (Number(m[2]) * 60 + Number(m[3]));
}

function setSeconds(seconds) {
    state.seconds = seconds;
    secondsAt = performance.now();
}

function nowSeconds() {
    if (!state.running || state.seconds === null) return null;
    return state.seconds + (performance.now() - secondsAt) / 1000;
}

function applyState(s) {
    if (!s) return;
    const { running, loop, revision } = state;
    Object.assign(state, s);
    if (s.seconds !== null && s.seconds !== undefined) setSeconds(s.seconds);
    render();
    if (program === null || s.revision !== revision) loadProgram();
    else if (state.running !== running || state.loop !== loop) loadTimeline();
}

async function loadProgram() {
    try {
        program = await api('GET', 'api/program');
        if (program.revision !== undefined) state.revision = program.revision;
        renderProgram();
        loadTimeline();
    } catch (e) {
        showError(e);
    }
}

// ---- Rendering ----

// Events may come a thousand a second: the page shows the latest once per frame.
let renderPending = false;
function scheduleRender() {
    if (renderPending) return;
    renderPending = true;
    requestAnimationFrame(() => {
        renderPending = false;
        render();
    });
}

function render() {
    renderHeader();
    renderPort();
    renderRelays();
    renderRun();
    renderProgramMark();
}

function renderHeader() {
    $('name').textContent = state.name || 'Lexaro';
    // The file's name; where it lies shows on hover.
    $('file').textContent = (state.file || '').split('/').pop();
    $('file').title = state.file || '';
    document.title = state.name ? `${state.name} · Lexaro` : 'Lexaro';
    $('timing').textContent = state.timing ? 'Timer: ' + state.timing : '';
}

function renderPort() {
    const port = state.port;
    $('port-label').textContent = port ? port.label : 'Port: …';
    $('port').dataset.connected = port ? String(Boolean(port.connected)) : 'unknown';
    $('port-connected').textContent = port ? (port.connected ? 'connected' : 'not connected') : '';
}

function buildRelayStrip() {
    const strip = $('relay-strip');
    for (let i = 0; i < RELAY_COUNT; i++) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'relay';
        button.setAttribute('aria-label', `Relay ${i + 1}`);
        button.setAttribute('aria-pressed', 'false');
        button.innerHTML = '<span class="lamp" aria-hidden="true"></span>';
        button.append(String(i + 1));
        // Inverts this relay alone, so a tap never undoes a change made meanwhile elsewhere.
        button.addEventListener('click', () => {
            const pattern = '-'.repeat(i) + '~' + '-'.repeat(RELAY_COUNT - 1 - i);
            command('POST', 'api/relays', { pattern });
        });
        strip.append(button);
    }
}

function renderRelays() {
    const buttons = $('relay-strip').children;
    for (let i = 0; i < RELAY_COUNT; i++)
        buttons[i].setAttribute('aria-pressed', String(state.relays[i] === '1'));
}

function renderRun() {
    $('run-state').textContent = state.running ? 'running' : 'stopped';
    $('run-state').classList.toggle('running', state.running);
    $('start').disabled = state.running;
    $('stop').disabled = !state.running;
    $('loop').setAttribute('aria-checked', String(Boolean(state.loop)));
    if (state.running) animateNow();
    else drawNow();
}

// ---- The program ----

// Milliseconds rounded to the nearest, halves to even, as the window shows them.
function roundHalfEven(x) {
    const r = Math.round(x);
    return Math.abs(x % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

const pad = (n, width = 2) => String(n).padStart(width, '0');

// Seconds as [h:]mm:ss.mmm, dropping hours and minutes that are zero.
function formatSeconds(x) {
    const whole = Math.trunc(x);
    const ms = roundHalfEven((x - whole) * 1000);
    const h = Math.floor(whole / 3600);
    const m = Math.floor((whole % 3600) / 60);
    const s = whole % 60;
    let text = `${pad(s)}.${pad(ms, 3)}`;
    if (h > 0 || m > 0) text = `${pad(m)}:${text}`;
    if (h > 0) text = `${h}:${text}`;
    return text;
}

// The time of day of a day fraction (a quarter millisecond added so 7:00 stays 7:00).
function formatTimeOfDay(days) {
    const x = (days - Math.floor(days)) * DAY + 0.00025;
    const whole = Math.trunc(x);
    const ms = roundHalfEven((x - whole) * 1000);
    const text = `${pad(Math.floor(whole / 3600))}:${pad(Math.floor((whole % 3600) / 60))}:${pad(whole % 60)}`;
    return ms > 0 ? `${text}.${pad(ms, 3)}` : text;
}

// A date-time counts days since 1899-12-30, its fraction the time of day.
function formatDate(days) {
    const date = new Date(Date.UTC(1899, 11, 30) + Math.floor(days) * DAY * 1000);
    return `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
}

// A solar event as the window's start column shows it: "set-00:30" is "sunset −0:30".
function formatSun(text) {
    const m = /^(rise|set|dawn|dusk)(?:([+-])(\d+):(\d\d)(?::(\d\d))?)?$/.exec(text);
    if (!m) return text;
    const name = { rise: 'sunrise', set: 'sunset', dawn: 'dawn', dusk: 'dusk' }[m[1]];
    if (!m[2]) return name;
    const seconds = m[5] && m[5] !== '00' ? `:${m[5]}` : '';
    return `${name} ${m[2] === '-' ? '−' : '+'}${Number(m[3])}:${m[4]}${seconds}`;
}

function formatStart(entry) {
    if (entry.kind === 'offset') return '+' + formatSeconds(-entry.start);
    const time = entry.sun ? formatSun(entry.sun) : formatTimeOfDay(entry.start);
    if (entry.kind === 'time of day') return entry.days ? `${entry.days.replace('-', '–')} ${time}` : time;
    return `${formatDate(entry.start)} ${formatTimeOfDay(entry.start)}`;
}

function formatRepeat(entry) {
    if (!(entry.interval > 0) || entry.iterations < 0) return '';
    const every = formatSeconds(entry.interval);
    return entry.iterations > 0 ? `${entry.iterations}× ${every}` : `∞ ${every}`;
}

const ACTIONS = { 1: 'on', 0: 'off', '-': 'unchanged', '~': 'inverted' };

function patternCell(relays) {
    const cell = document.createElement('td');
    const strip = document.createElement('span');
    strip.className = 'pattern';
    const said = [];
    for (let i = 0; i < relays.length; i++) {
        const action = ACTIONS[relays[i]] || 'unchanged';
        const mark = document.createElement('span');
        mark.className = 'action ' + action;
        mark.title = `Relay ${i + 1}: ${action}`;
        if (relays[i] === '~') mark.textContent = '~';
        strip.append(mark);
        if (action !== 'unchanged') said.push(`${i + 1} ${action}`);
    }
    strip.setAttribute('role', 'img');
    strip.setAttribute('aria-label', said.length ? 'Relay ' + said.join(', ') : 'No change');
    cell.append(strip);
    return cell;
}

function renderProgram() {
    const body = $('program').tBodies[0];
    body.replaceChildren();
    const entries = program ? program.entries : [];
    if (entries.length === 0) {
        const row = body.insertRow();
        const cell = row.insertCell();
        cell.colSpan = 4;
        cell.className = 'empty';
        cell.textContent = 'The program has no entries.';
    }
    for (const entry of entries) {
        const row = body.insertRow();
        row.dataset.row = entry.row;
        const number = document.createElement('th');
        number.scope = 'row';
        number.textContent = entry.row;
        row.append(number);
        row.insertCell().textContent = formatStart(entry);
        row.insertCell().textContent = formatRepeat(entry);
        row.append(patternCell(entry.relays));
    }
    renderProgramMark();
}

// The row applied last is marked, as the window marks its row number.
function renderProgramMark() {
    for (const row of $('program').tBodies[0].rows) {
        const current = state.row !== null && Number(row.dataset.row) === state.row;
        row.classList.toggle('current', current);
        if (current) row.setAttribute('aria-current', 'true');
        else row.removeAttribute('aria-current');
    }
}

// ---- The timeline ----

// A dry run as far as a first look goes: a program of offsets without endless repeats up to its
// last firing (one pass, when it loops), anything else (times of day, dates, endless repeats)
// one day.
function firstLookSpan() {
    const entries = program ? program.entries : [];
    let last = 0;
    for (const entry of entries) {
        const repeats = entry.interval > 0 && entry.iterations >= 0;
        if (entry.kind !== 'offset' || (repeats && entry.iterations === 0)) return DAY;
        last = Math.max(last, -entry.start + (repeats ? entry.interval * entry.iterations : 0));
    }
    return Math.max(1, last + 1);
}

// The timeline's width in seconds: up to the last firing of the first look and a little beyond,
// so a program of seconds is not lost in a day.
function fittedSpan(firings, looked) {
    const last = firings.reduce((latest, f) => Math.max(latest, f.seconds), 0);
    if (last <= 0) return Math.min(looked, 2);
    return Math.min(looked, Math.max(2, last + Math.max(1, last * 0.05)));
}

// A local date and time as the server reads --from: its own time zone.
function serverDateTime(ms) {
    const d = new Date(ms + serverOffsetMinutes * 60000);
    return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}T` +
        `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}.` +
        pad(d.getUTCMilliseconds(), 3);
}

// The most firings the page asks for at once: the dry run answers fast and the drawing stays light.
const MOST_FIRINGS = 20000;

// The firings of a dry run up to `until` seconds of the run. While running the dry run starts at
// the run's Start (runStart, ms), so its seconds are the run's; a window far into a long run
// (more than two days, or more firings than MOST_FIRINGS at `rate` a second) is simulated from
// its own beginning (`from` seconds) instead. Stopped, it starts at the server's now, as a Start
// would.
async function simulate(runStart, from, until, rate) {
    const query = new URLSearchParams();
    const far = until > 2 * DAY || until * rate > MOST_FIRINGS;
    const simulatedFrom = runStart !== null && far ? from : 0;
    if (runStart !== null) query.set('from', serverDateTime(runStart + simulatedFrom * 1000));
    query.set('for', Math.ceil((until - simulatedFrom) * 1000) + 'ms');
    const result = await api('GET', 'api/simulate?' + query);
    return result.firings.map((f) => ({ seconds: f.seconds + simulatedFrom, relays: f.relays }));
}

// The span of the timeline, once found for a program and its loop flag.
let fitted = null;

async function loadTimeline() {
    if (!program) return;
    const request = ++timelineRequest;
    const now = nowSeconds();
    const runStart = now === null ? null : Date.now() - now * 1000;
    try {
        const key = `${state.revision} ${state.loop}`;
        let firings = null;
        if (!fitted || fitted.key !== key) {
            const looked = firstLookSpan();
            firings = await simulate(runStart, 0, looked, 0);
            if (request !== timelineRequest) return;
            fitted = { key, span: fittedSpan(firings, looked), rate: firings.length / looked };
        }
        const span = fitted.span;
        const start = now === null ? 0 : Math.floor(now / span) * span;
        if (firings === null || start > 0) firings = await simulate(runStart, start, start + span, fitted.rate);
        if (request !== timelineRequest) return;
        timeline = {
            start, span, firings,
            clockStart: (runStart === null ? Date.now() : runStart) + start * 1000,
        };
        drawTimeline();
    } catch (e) {
        if (request === timelineRequest) showError(e);
    }
}

function svg(name, attributes, parent) {
    const element = document.createElementNS(SVG_NS, name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
    if (parent) parent.append(element);
    return element;
}

const TICK_STEPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600,
    7200, 10800, 21600, 43200, DAY];

function tickLabel(t, span) {
    if (span >= 3600) {
        // Long spans read best as the clock shows them, in the server's time.
        const d = new Date(timeline.clockStart + (t - timeline.start) * 1000 + serverOffsetMinutes * 60000);
        return `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
    }
    const whole = Math.floor(t + 1e-9);
    const tenths = Math.round((t - whole) * 10);
    const text = t >= 60 ? `${Math.floor(whole / 60)}:${pad(whole % 60)}` : String(whole);
    return tenths > 0 && tenths < 10 ? `${text}.${tenths}` : text + (t < 60 ? ' s' : '');
}

const LANE = 22;
const LANE_GAP = 6;
const LABEL_WIDTH = 26;
const AXIS = 22;

function drawTimeline() {
    const box = $('timeline');
    box.replaceChildren();
    if (!timeline) return;
    const width = Math.max(200, box.clientWidth);
    const plotWidth = width - LABEL_WIDTH - 12;
    const height = RELAY_COUNT * (LANE + LANE_GAP) + AXIS;
    const root = svg('svg', {
        width, height, viewBox: `0 0 ${width} ${height}`, role: 'img',
        'aria-label': 'What the relays do over the timeline: one lane per relay, on is filled',
    }, box);
    const { start, span, firings } = timeline;
    const x = (t) => LABEL_WIDTH + ((t - start) / span) * plotWidth;

    // The state at the window's start, then its changes within the window.
    let relays = '0'.repeat(RELAY_COUNT);
    const changes = [];
    for (const f of firings) {
        if (f.seconds <= start) relays = f.relays;
        else if (f.seconds < start + span) changes.push(f);
    }
    for (let i = 0; i < RELAY_COUNT; i++) {
        const top = i * (LANE + LANE_GAP);
        svg('rect', { x: LABEL_WIDTH, y: top, width: plotWidth, height: LANE, class: 'lane' }, root);
        const label = svg('text', { x: LABEL_WIDTH - 8, y: top + LANE / 2, class: 'lane-label' }, root);
        label.textContent = String(i + 1);
        // On-periods closer than a pixel make one bar: a fast program stays a few shapes.
        const bars = [];
        const bar = (from, to) => {
            const left = x(from);
            const right = Math.max(x(to), left + 1);
            const previous = bars[bars.length - 1];
            if (previous && left - previous.right < 1) previous.right = Math.max(previous.right, right);
            else bars.push({ left, right });
        };
        let on = relays[i] === '1' ? start : null;
        for (const f of changes) {
            const isOn = f.relays[i] === '1';
            if (isOn && on === null) on = f.seconds;
            if (!isOn && on !== null) {
                bar(on, f.seconds);
                on = null;
            }
        }
        if (on !== null) bar(on, start + span);
        for (const b of bars)
            svg('rect', { x: b.left, y: top, width: b.right - b.left, height: LANE, class: 'on' }, root);
    }

    const axisTop = RELAY_COUNT * (LANE + LANE_GAP);
    const step = TICK_STEPS.find((s) => span / s <= plotWidth / 70) || DAY;
    for (let t = Math.ceil(start / step) * step; t <= start + span + 1e-9; t += step) {
        svg('line', { x1: x(t), x2: x(t), y1: axisTop - LANE_GAP, y2: axisTop, class: 'tick' }, root);
        // Labels at the ends stay inside the picture.
        const anchor = x(t) < LABEL_WIDTH + 20 ? 'start' : x(t) > width - 30 ? 'end' : 'middle';
        const label = svg('text', {
            x: anchor === 'start' ? LABEL_WIDTH : anchor === 'end' ? width : x(t),
            y: axisTop + 13, class: 'tick-label', 'text-anchor': anchor,
        }, root);
        label.textContent = tickLabel(t, span);
    }
    svg('line', { id: 'now-line', x1: 0, x2: 0, y1: 0, y2: axisTop - LANE_GAP, class: 'now', visibility: 'hidden' }, root);
    timeline.x = x;
    drawNow();
}

// The "now" line: placed from the run's seconds, moved on locally between events.
function drawNow() {
    const line = document.getElementById('now-line');
    if (!line || !timeline) return false;
    const now = nowSeconds();
    if (now === null) {
        line.setAttribute('visibility', 'hidden');
        return false;
    }
    if (now >= timeline.start + timeline.span || now < timeline.start) {
        if (!timeline.reloading) {
            timeline.reloading = true;
            loadTimeline();
        }
        return true;
    }
    const position = timeline.x(now).toFixed(1);
    line.setAttribute('x1', position);
    line.setAttribute('x2', position);
    line.setAttribute('visibility', 'visible');
    return true;
}

let animating = false;
function animateNow() {
    if (animating) return;
    animating = true;
    const frame = () => {
        if (!state.running) {
            animating = false;
            drawNow();
            return;
        }
        drawNow();
        requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
}

// ---- Start ----

async function start() {
    try {
        applyState(await api('GET', 'api/state'));
        connectEvents();
    } catch (e) {
        showError(e);
        if (e.status !== 401) scheduleReconnect();
    }
}

buildRelayStrip();
$('invert').addEventListener('click', () => command('POST', 'api/relays', { pattern: '~'.repeat(RELAY_COUNT) }));
$('all-off').addEventListener('click', () => command('POST', 'api/relays', { pattern: '0'.repeat(RELAY_COUNT) }));
$('all-on').addEventListener('click', () => command('POST', 'api/relays', { pattern: '1'.repeat(RELAY_COUNT) }));
$('start').addEventListener('click', () => command('POST', 'api/run/start'));
$('stop').addEventListener('click', () => command('POST', 'api/run/stop'));
$('step').addEventListener('click', () => command('POST', 'api/run/step'));
$('loop').addEventListener('click', () => command('PUT', 'api/loop', { loop: !state.loop }));
// Redrawn when its box changes width: a turned phone, a scroll bar that comes or goes.
let drawnWidth = 0;
new ResizeObserver(() => {
    const width = $('timeline').clientWidth;
    if (width !== drawnWidth) {
        drawnWidth = width;
        drawTimeline();
    }
}).observe($('timeline'));
start();
