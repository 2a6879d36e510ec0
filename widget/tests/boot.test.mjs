// The widget's boot script (main.js) in headless Chromium, against small portals served on
// 127.0.0.1 by this test. The page and its script come out of the built Velmora.wgt.
//
//   VELMORA_WGT=.../Velmora.wgt VELMORA_PORTAL_URL=https://portal.velmora.example/tv/ \
//     node --test boot.test.mjs
//
// One browser for the whole file; each case gets a fresh context. Nothing leaves the machine:
// the built-in portal URL (a reserved domain) is answered by a route inside the browser, every
// other address but 127.0.0.1 is refused, and host names resolve to nothing.
//
// The cases of an unreachable portal run side by side; the two that wait for a portal that
// comes back after 25 s do so in real time, on purpose (about 40 s of wall time).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

let chromium;
let acorn;
try {
  ({ chromium } = await import('playwright-core'));
  acorn = await import('acorn');
} catch (e) {
  throw new Error(`test packages are missing: run "npm ci" in widget/tests (scripts/test.sh does) (${e.message})`);
}

const WGT = process.env.VELMORA_WGT;
const PORTAL_URL = process.env.VELMORA_PORTAL_URL;
assert.ok(WGT && PORTAL_URL, 'set VELMORA_WGT and VELMORA_PORTAL_URL');

// The entries of a ZIP archive by name, read through its central directory.
function unzip(file) {
  const buf = fs.readFileSync(file);
  const end = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  const files = new Map();
  for (let i = 0; i < count; i++) {
    const method = buf.readUInt16LE(at + 10);
    const csize = buf.readUInt32LE(at + 20);
    const nameLen = buf.readUInt16LE(at + 28);
    const skip = nameLen + buf.readUInt16LE(at + 30) + buf.readUInt16LE(at + 32);
    const local = buf.readUInt32LE(at + 42);
    const name = buf.toString('utf8', at + 46, at + 46 + nameLen);
    const dataAt = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
    const raw = buf.subarray(dataAt, dataAt + csize);
    files.set(name, method === 8 ? zlib.inflateRawSync(raw) : raw);
    at += 46 + skip;
  }
  return files;
}

const TYPES = { html: 'text/html', js: 'text/javascript', css: 'text/css', png: 'image/png' };
// 1x1 transparent GIF: the portal's loading image.
const GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');
// The portal's start script: counts its runs and reports what the boot script left for it.
const START_SCRIPT = `window.__runs = (window.__runs || 0) + 1;
window.__portal = {
  ppath: ppath, filename: filename,
  lp: !!document.getElementById('lp'), log: !!document.getElementById('log'),
  src: document.currentScript.getAttribute('src')
};`;

// The notice under the loading box while the portal cannot be reached.
const NO_CONNECTION = {
  ru: 'Нет связи с сервисом. Проверьте подключение телевизора к сети. Продолжаем попытки подключиться…',
  en: "No connection to the service. Check the TV's network connection. Still trying to connect…",
};

// One answer for both portals (the local one and the built-in URL): the start script, the
// loading image, or nothing.
function portalAnswer(pathname) {
  if (pathname.endsWith('/tizen_start.php')) return { status: 200, type: 'text/javascript', body: START_SCRIPT };
  if (pathname.endsWith('/images/loading-gif-animation.gif')) return { status: 200, type: 'image/gif', body: GIF };
  return { status: 404, type: 'text/plain', body: 'not here' };
}

let widget; // the package's entries by name
let server;
let base; // http://127.0.0.1:PORT
let browser;
let profile;
const seen = []; // raw request targets, as the server and the route received them

before(async () => {
  widget = unzip(WGT);
  server = http.createServer((req, res) => {
    seen.push(req.url);
    const pathname = req.url.split('?')[0];
    if (pathname.startsWith('/widget/')) {
      const body = widget.get(pathname.slice('/widget/'.length));
      if (body && !pathname.endsWith('/')) {
        res.writeHead(200, { 'Content-Type': TYPES[pathname.split('.').pop()] || 'application/octet-stream' });
        return res.end(body);
      }
      res.writeHead(404);
      return res.end();
    }
    const a = portalAnswer(pathname);
    res.writeHead(a.status, { 'Content-Type': a.type, 'Cache-Control': 'no-store' });
    res.end(a.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;

  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-chromium-'));
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    ],
    // Playwright gives the browser a fresh --user-data-dir of its own; keep its temp files here.
    tracesDir: profile,
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` (sync or async) until it holds; `what` (a string or a function giving one) names
// it in the failure.
async function until(check, what, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(20);
  }
}

// A fresh context and page for one case, with the routes described at the top.
async function openWidget({ locale = 'en-US' } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, locale });
  await context.route('**/*', (route) => route.abort('addressunreachable'));
  await context.route((url) => url.hostname === '127.0.0.1', (route) => route.continue());
  await context.route((url) => url.href.startsWith(PORTAL_URL), (route) => {
    const url = new URL(route.request().url());
    seen.push(`[portal] ${url.href}`);
    const a = portalAnswer(url.pathname);
    return route.fulfill({ status: a.status, contentType: a.type, body: a.body });
  });
  const page = await context.newPage();
  const navigations = [];
  page.on('framenavigated', (f) => f === page.mainFrame() && navigations.push(f.url()));
  return { context, page, navigations };
}

// What the page shows and what the portal's script found.
function pageState(page) {
  return page.evaluate(() => {
    const lp = document.getElementById('lp');
    const img = lp && lp.querySelector('img');
    const scripts = [...document.head.querySelectorAll('script')].map((s) => s.getAttribute('src'));
    const r = lp && lp.getBoundingClientRect();
    const notice = document.getElementById('velmora_no_connection');
    const n = notice && notice.getBoundingClientRect();
    return {
      location: String(window.location.href),
      ppath: window.ppath,
      filename: window.filename,
      portal: window.__portal || null,
      runs: window.__runs || 0,
      box: lp && {
        parent: lp.parentElement.id, className: lp.className, children: lp.children.length,
        left: r.left, top: r.top, width: r.width, height: r.height,
        imgSrc: img.getAttribute('src'), imgClass: img.className,
      },
      notice: notice && {
        parent: notice.parentElement.id, text: notice.textContent,
        left: n.left, top: n.top, right: n.right, bottom: n.bottom,
      },
      lastScript: scripts[scripts.length - 1],
      startScripts: scripts.filter((s) => s === window.ppath + window.filename).length,
      log: document.getElementById('log').innerHTML,
    };
  });
}

// Opens the widget with the case's query and returns what happened.
async function boot(c) {
  const { context, page, navigations } = await openWidget();
  seen.length = 0;

  const waitForRequest = c.waitFor();
  await page.goto(`${base}/widget/index.html${c.query()}`);
  await until(() => seen.some((s) => s.includes(waitForRequest)), () => `${waitForRequest}; requests: ${seen.join(' ')}`);
  await page.waitForLoadState('load');
  // A moment for any further change of location to show itself.
  await sleep(150);
  if (!c.portalRuns) {
    await until(async () => (await pageState(page)).notice, 'the no-connection notice');
  }

  const state = await pageState(page);
  await context.close();
  return { navigations, state, requests: [...seen] };
}

const L = () => `${base}/`; // the local portal's base, known once the server listens

// The table: query, expected ppath, the request to wait for, and what else must hold.
const CASES = [
  {
    name: 'no query: one redirect to pt=portal URL, then the box and the start script',
    query: () => '',
    ppath: () => PORTAL_URL,
    waitFor: () => `[portal] ${PORTAL_URL}tizen_start.php`,
    redirects: 1,
    portalRuns: true,
  },
  {
    name: 'pt empty: both paths relative to the package, which has neither file',
    query: () => '?pt=',
    ppath: () => '',
    waitFor: () => '/widget/tizen_start.php',
    portalRuns: false,
  },
  {
    name: 'pt twice: the last one wins, other keys ignored',
    query: () => `?pt=${L()}first/&x=1&pt=${L()}second/&y`,
    ppath: () => `${L()}second/`,
    waitFor: () => '/second/tizen_start.php',
    portalRuns: true,
    never: '/first/',
  },
  {
    name: 'a value with "=" is cut there',
    query: () => `?pt=${L()}eq/=dropped/&z=1`,
    ppath: () => `${L()}eq/`,
    waitFor: () => '/eq/tizen_start.php',
    portalRuns: true,
  },
  {
    name: 'percent escapes are kept undecoded',
    query: () => `?pt=${L()}a%20b%2Fc/`,
    ppath: () => `${L()}a%20b%2Fc/`,
    waitFor: () => '/a%20b%2Fc/tizen_start.php',
    portalRuns: true,
  },
  {
    name: 'a fragment becomes part of the last value',
    query: () => `?pt=${L()}frag/#top`,
    ppath: () => `${L()}frag/#top`,
    // "...frag/#toptizen_start.php": the request goes to /frag/, the rest is a fragment.
    waitFor: () => '/frag/',
    portalRuns: false,
  },
  {
    name: 'a bare "pt" without "=" has no value: the page goes to the portal URL',
    query: () => '?pt',
    ppath: () => PORTAL_URL,
    waitFor: () => `[portal] ${PORTAL_URL}tizen_start.php`,
    redirects: 1,
    portalRuns: true,
  },
];

test("the boot script is ES5, for the TV's old web runtime", () => {
  assert.doesNotThrow(() => acorn.parse(widget.get('main.js').toString('utf8'), { ecmaVersion: 5 }));
});

describe('boot script', () => {
  for (const c of CASES) {
    test(c.name, async () => {
      const { navigations, state, requests } = await boot(c);
      const ppath = c.ppath();
      const redirects = c.redirects || 0;

      assert.equal(navigations.length, 1 + redirects, `navigations: ${navigations.join(' -> ')}`);
      if (redirects) {
        assert.equal(navigations[1], `${base}/widget/index.html?pt=${PORTAL_URL}`);
        assert.equal(requests.filter((r) => r.startsWith('/widget/index.html')).length, 2);
      }
      assert.equal(state.ppath, ppath);
      assert.equal(state.filename, 'tizen_start.php');

      // The loading box replaces body_el's content and sits at 885, 465 of the 1280x720 page.
      assert.deepEqual(state.box, {
        parent: 'body_el', className: 'loading_bar_tizen', children: 1,
        left: 885, top: 465, width: 100, height: 100,
        imgSrc: `${ppath}images/loading-gif-animation.gif`, imgClass: 'loading_img',
      });
      assert.equal(state.lastScript, `${ppath}tizen_start.php`);
      assert.equal(state.startScripts, 1);
      assert.equal(state.log, '');

      if (c.portalRuns) {
        // The start script ran once inside the page and found the variables and elements.
        assert.deepEqual(state.portal, {
          ppath, filename: 'tizen_start.php', lp: true, log: true, src: `${ppath}tizen_start.php`,
        });
        assert.equal(state.runs, 1);
        assert.equal(state.notice, null);
      } else {
        // Nothing there to run: the page says so and keeps trying.
        assert.equal(state.portal, null);
        assert.equal(state.notice.text, NO_CONNECTION.en);
      }
      if (c.never) assert.ok(!requests.some((r) => r.startsWith(c.never)), requests.join(' '));
    });
  }
});

// A portal of one case's own on 127.0.0.1 (`port` 0: any free one). `startScript(res, n)` answers
// the n-th request for the start script, counted from 0; the loading image is always there.
async function ownPortal(port, startScript) {
  let n = 0;
  const server = http.createServer((req, res) => {
    const pathname = req.url.split('?')[0];
    if (pathname.endsWith('/tizen_start.php')) return startScript(res, n++);
    const a = portalAnswer(pathname);
    res.writeHead(a.status, { 'Content-Type': a.type, 'Cache-Control': 'no-store' });
    res.end(a.body);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

function serve(res) {
  res.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' });
  res.end(START_SCRIPT);
}

function unavailable(res) {
  res.writeHead(503, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
  res.end('restarting');
}

// A loopback port with nothing listening on it, until a portal is started there.
async function freePort() {
  const probe = await ownPortal(0, serve);
  await probe.close();
  return Number(new URL(probe.url).port);
}

// Real time: a portal refused for 25 s and then served, in each language the notice knows.
const COMES_BACK = [
  { locale: 'ru-RU', text: NO_CONNECTION.ru },
  { locale: 'en-US', text: NO_CONNECTION.en },
];

// Fake clock: the portal answers each request for the start script as the case says, by
// `answer(n, how)` with how one of serve, unavailable (503) or hold (leave it unanswered for now).
const LATE_ANSWERS = [
  {
    name: 'a try past its 15 s deadline that answers before the next try still counts',
    async run({ page, answer, tries }) {
      answer(0, 'hold');
      await page.clock.runFor(14999);
      assert.equal((await pageState(page)).notice, null);
      await page.clock.runFor(1);
      assert.equal((await pageState(page)).notice.text, NO_CONNECTION.en);
      answer(0, 'serve');
      await until(async () => (await pageState(page)).runs > 0, 'the late answer to run');
      await page.clock.runFor(120000);
      await sleep(300);
      assert.equal(tries(), 1, 'no try after the late answer');
      const state = await pageState(page);
      assert.equal(state.runs, 1);
      assert.equal(state.notice, null);
    },
  },
  {
    name: 'a try given up for the next one: its late answer runs the script once',
    async run({ page, answer }) {
      answer(0, 'hold');
      await page.clock.runFor(15000 + 5000);
      // Chromium hands the second try the first one's request while that is still open; a
      // browser that asks again gets the script a second time.
      answer(1, 'serve');
      answer(0, 'serve');
      await until(async () => (await pageState(page)).runs > 0, 'the start script to run');
      await sleep(500);
      const state = await pageState(page);
      assert.equal(state.runs, 1);
      assert.equal(state.notice, null);
      assert.equal(state.startScripts, 1);
    },
  },
  {
    name: 'failed tries are repeated after 5, 10, 20, then every 30 s',
    async run({ page, answer, tries, scriptErrors, navigations }) {
      for (const [i, pause] of [5000, 10000, 20000, 30000, 30000].entries()) {
        answer(i, 'unavailable');
        await until(async () => (await scriptErrors()) === i + 1, `the error of try ${i + 1}`);
        await page.clock.runFor(pause - 1);
        await sleep(300);
        assert.equal(tries(), i + 1, `no try before ${pause} ms`);
        await page.clock.runFor(1);
        await until(() => tries() === i + 2, `try ${i + 2} at ${pause} ms`);
      }
      answer(5, 'serve');
      await until(async () => (await pageState(page)).runs > 0, 'the start script to run');
      const state = await pageState(page);
      assert.equal(state.notice, null);
      assert.equal(state.startScripts, 1);
      assert.equal(navigations.length, 1, 'the page was never reloaded');
    },
  },
];

describe('when the portal cannot be reached', { concurrency: true }, () => {
  for (const c of COMES_BACK) {
    test(`refused for 25 s, then served: the notice in ${c.locale}, one run once it serves`, async (t) => {
      const port = await freePort();
      const ppath = `http://127.0.0.1:${port}/`;
      const { context, page, navigations } = await openWidget({ locale: c.locale });
      const tries = [];
      const t0 = Date.now();
      page.on('request', (r) => r.url() === `${ppath}tizen_start.php` && tries.push(Date.now() - t0));
      const comeBack = sleep(25000).then(() => ownPortal(port, serve));
      try {
        await page.goto(`${base}/widget/index.html?pt=${ppath}`);
        await until(async () => (await pageState(page)).notice, 'the notice', 20000 - (Date.now() - t0));
        const noticeAt = Date.now() - t0;
        const box = (await pageState(page)).box;
        const { notice } = await pageState(page);
        assert.equal(notice.text, c.text);
        // Under the box, overlapping it sideways, on the 1280x720 screen.
        assert.equal(notice.parent, 'body_el');
        assert.ok(notice.top >= box.top + box.height && notice.bottom <= 720, JSON.stringify(notice));
        assert.ok(notice.left <= box.left && notice.right >= box.left + box.width && notice.right <= 1280,
          JSON.stringify(notice));

        await comeBack;
        await until(async () => (await pageState(page)).runs > 0, 'the start script to run', 45000 - (Date.now() - t0));
        const ranAt = Date.now() - t0;
        await sleep(1000);
        const state = await pageState(page);
        t.diagnostic(`notice at ${noticeAt} ms, start script ran at ${ranAt} ms, tries at ${tries.join(', ')} ms`);
        assert.equal(state.runs, 1);
        assert.equal(state.notice, null);
        assert.deepEqual(state.portal, {
          ppath, filename: 'tizen_start.php', lp: true, log: true, src: `${ppath}tizen_start.php`,
        });
        assert.equal(state.box.parent, 'body_el');
        assert.equal(state.startScripts, 1);
        assert.equal(state.log, '');
        assert.equal(navigations.length, 1, 'the page was never reloaded');
        // Refused at once, then again after 5 and 10 s, served after 20 s more.
        assert.equal(tries.length, 4, tries.join(' '));
        [5000, 10000, 20000].forEach((pause, i) => {
          const gap = tries[i + 1] - tries[i];
          assert.ok(gap >= pause && gap < pause + 3000, `gap ${i + 1}: ${gap} ms`);
        });
      } finally {
        await context.close();
        await comeBack.then((portal) => portal.close(), () => {});
      }
    });
  }

  test('a portal that takes the request and never answers: the notice at the 15 s deadline', async (t) => {
    const portal = await ownPortal(0, () => {});
    const { context, page } = await openWidget();
    try {
      const t0 = Date.now();
      await page.goto(`${base}/widget/index.html?pt=${portal.url}`);
      await until(async () => (await pageState(page)).notice, 'the notice', 20000 - (Date.now() - t0));
      const noticeAt = Date.now() - t0;
      t.diagnostic(`notice at ${noticeAt} ms`);
      assert.ok(noticeAt >= 15000, `${noticeAt} ms`);
      assert.equal((await pageState(page)).notice.text, NO_CONNECTION.en);
    } finally {
      await context.close();
      await portal.close();
    }
  });

  for (const c of LATE_ANSWERS) {
    test(c.name, async () => {
      const requests = []; // the start script's requests, in arrival order
      const how = []; // how each is to be answered; until it is said, it is held
      const settle = (n) => {
        if (!requests[n] || !how[n] || requests[n].writableEnded) return;
        (how[n] === 'serve' ? serve : unavailable)(requests[n]);
      };
      const portal = await ownPortal(0, (res, n) => {
        requests[n] = res;
        settle(n);
      });
      const { context, page, navigations } = await openWidget();
      // Error events of the start script's elements, seen before the page's own handlers and so
      // a sign that those have run by the time the count is read.
      await context.addInitScript(() => {
        window.__scriptErrors = 0;
        document.addEventListener('error', (e) => {
          if (e.target.tagName === 'SCRIPT' && /\/tizen_start\.php$/.test(e.target.src)) window.__scriptErrors++;
        }, true);
      });
      try {
        // Paused well after the install: on a loaded machine more than a second of real time may
        // pass between the two calls, and no timer exists before the page loads.
        await page.clock.install({ time: 0 });
        await page.clock.pauseAt(60000);
        await page.goto(`${base}/widget/index.html?pt=${portal.url}`);
        await until(() => requests.length === 1, 'the first try');
        await c.run({
          page,
          navigations,
          tries: () => requests.length,
          scriptErrors: () => page.evaluate(() => window.__scriptErrors),
          answer: (n, way) => {
            how[n] = way === 'hold' ? null : way;
            settle(n);
          },
        });
      } finally {
        await context.close();
        await portal.close();
      }
    });
  }
});
