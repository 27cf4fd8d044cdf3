// What every test of the page in Chromium shares: an engine folder made by the real program in a
// home folder of the test's own, the bridge harness over it, and the system's Chromium showing
// the page with a stand-in of the window's bridge accessor.
//
// A test of another place needs a few lines (one browser per test file; see home.test.mjs):
//
//   import { test, before, after } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { launch, makeFolder, openPage } from './page_harness.mjs';
//   let browser;
//   before(async () => { browser = await launch(); });
//   after(async () => { await browser.close(); });
//   test('the Rules place lists the rules', async () => {
//     const folder = await makeFolder('green');          // or 'grey', 'amber', 'red', 'hostile'
//     const shown = await openPage(browser, folder);      // the page loaded and painted
//     await shown.page.evaluate(() => window.openPlace('rules'));
//     assert.equal(await shown.text('#place-rules h2'), 'Rules');
//     assert.deepEqual(await shown.calls(), ['theme', 'status', ...]);   // what the bridge ran
//     await shown.close();                                // the page, the harness, the folder
//   });
//
// shown.page is Playwright's Page; shown.calls() the operations the bridge ran, in order;
// shown.control({picks, confirms}) queues the window's dialog answers; shown.bridge(op, args)
// calls an operation as the page would; shown.readyFrames the animation frames the page had
// drawn when it said page_ready (one entry per call). A folder's engine is folder.engine, its
// home folder.home; folder.put(relative, text) writes a file into the engine folder.
//
// The tests run under ctest, which sets PELORIN_PROGRAM, BRIDGE_HARNESS, DESKTOP_TEST_HELPER,
// CHROMIUM and WEB_DIR.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

function need(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the page's tests through ctest`);
  return value;
}

// Runs the program to its end with HOME set to home; throws when it fails.
function run(program, words, home) {
  const done = spawnSync(program, words, {
    env: { HOME: home, PATH: process.env.PATH, ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? '' },
    encoding: 'utf8',
    timeout: 120000,
  });
  if (done.status !== 0) throw new Error(`${program} ${words.join(' ')}: ${done.status}\n${done.stdout}${done.stderr}`);
  return done.stdout;
}

// The markup an agent could write into a name or a note: none of it may act.
export const HOSTILE_NAME = '<img src=x onerror=window.__pwned=1>';
export const HOSTILE_NAMES = [HOSTILE_NAME, '<script>window.__pwned=2<', 'javascript:window.__pwned=3'];

// An engine folder made by setup in a fresh home folder, left in the light asked for:
//   grey     set up, with no agent tool connected
//   green    Claude Code connected (the test helper's connect-tool), a backup folder picked at
//            setup with its first backup and drill
//   amber    Claude Code connected, with no backup folder picked
//   red      green, with a rules file changed and not approved
//   hostile  green, with memory files changed whose names and text, and the agent's name, hold
//            markup (HOSTILE_NAMES)
export async function makeFolder(light) {
  const home = mkdtempSync(join(tmpdir(), 'pelorin-page-'));
  const engine = join(home, '.local/share/pelorin');
  const program = need('PELORIN_PROGRAM');
  const agent = light === 'hostile' ? HOSTILE_NAME : 'Bo';
  const backup = light === 'grey' || light === 'amber' ? [] : ['--backup-to', join(home, 'backups')];
  run(program, ['--setup', '--person', 'Ana', '--agent', agent, ...backup], home);
  const put = (relative, text) => {
    const file = join(engine, relative);
    mkdirSync(join(file, '..'), { recursive: true });
    writeFileSync(file, text);
  };
  if (light !== 'grey') {
    const hook = join(home, 'bin', 'pelorin');
    mkdirSync(join(home, 'bin'), { recursive: true });
    writeFileSync(hook, '#!/bin/sh\nexit 0\n');
    chmodSync(hook, 0o755);
    run(need('DESKTOP_TEST_HELPER'), ['connect-tool', engine, home, hook], home);
  }
  if (light === 'red') put('rules/rules.json', '{"v": 1, "rules": []}\n');
  if (light === 'hostile') {
    for (const name of HOSTILE_NAMES) put(`memory/facts/${name}.md`, `<script>window.__pwned=4</script> javascript:alert(1)\n`);
  }
  return { home, engine, light, put, remove: () => rmSync(home, { recursive: true, force: true }) };
}

// The bridge harness over the folder, once it printed its line.
export function startHarness(folder, more = []) {
  const child = spawn(need('BRIDGE_HARNESS'), ['--engine', folder.engine, '--web', need('WEB_DIR'), ...more], {
    env: { HOME: folder.home, PATH: process.env.PATH, ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the harness printed no line: ${out}${err}`)), 60000);
    child.on('exit', (code) => reject(new Error(`the harness ended (${code}): ${out}${err}`)));
    child.stdout.on('data', (d) => {
      out += d;
      const found = /^bridge (http:\/\/127\.0\.0\.1:\d+\/) token ([0-9a-f]{32})\n/.exec(out);
      if (!found) return;
      clearTimeout(timer);
      const [, base, token] = found;
      const headers = { 'X-Bridge-Token': token };
      resolve({
        base,
        token,
        async bridge(op, args = []) {
          const answer = await fetch(`${base}bridge/${op}`, { method: 'POST', headers, body: JSON.stringify(args) });
          return answer.json();
        },
        async calls() { return (await fetch(`${base}calls`, { headers })).json(); },
        async opened() { return (await fetch(`${base}opened`, { headers })).json(); },
        async control(answers) {
          return (await fetch(`${base}control`, { method: 'POST', headers, body: JSON.stringify(answers) })).json();
        },
        // Hands each event to take until stop() (what the program runs in the page).
        follow(take) {
          const stop = new AbortController();
          (async () => {
            const answer = await fetch(`${base}events`, { headers, signal: stop.signal });
            const decoder = new TextDecoder();
            let held = '';
            for await (const chunk of answer.body) {
              held += decoder.decode(chunk, { stream: true });
              let end;
              while ((end = held.indexOf('\n\n')) >= 0) {
                const block = held.slice(0, end);
                held = held.slice(end + 2);
                const data = block.split('\n').find((line) => line.startsWith('data: '));
                if (data) await take(JSON.parse(data.slice(6)));
              }
            }
          })().catch(() => {});
          return () => stop.abort();
        },
        stop() {
          child.removeAllListeners('exit');
          return new Promise((done) => {
            if (child.exitCode !== null) return done();
            child.on('exit', () => done());
            child.kill('SIGTERM');
          });
        },
      });
    });
  });
}

// The system's Chromium, headless, without its sandbox (none starts in a container), background
// networking or a kept profile.
export function launch() {
  return chromium.launch({
    executablePath: need('CHROMIUM'),
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
}

// The stand-in of the window's accessor, run before the page's own script: window.pelorin.call
// answers a promise of the operation's record, as in the window. It also counts the animation
// frames drawn, so a test can see which frame the page said it was ready from.
const SHIM = `(() => {
  let frames = 0;
  const tick = () => { frames += 1; window.requestAnimationFrame(tick); };
  window.requestAnimationFrame(tick);
  Object.defineProperty(window, 'pelorin', {value: Object.freeze({call: function (op, args) {
    return window.__pelorinBridge(op, args || [], frames);
  }})});
})();`;

// The page in a fresh browser context over the folder's harness, once it has said page_ready.
export async function openPage(browser, folder, { harness: more = [], viewport = { width: 980, height: 720 } } = {}) {
  const harness = await startHarness(folder, more);
  const context = await browser.newContext({ viewport });
  const readyFrames = [];
  await context.exposeBinding('__pelorinBridge', async (_source, op, args, frames) => {
    if (op === 'page_ready') readyFrames.push(frames);
    return harness.bridge(op, args);
  });
  await context.addInitScript(SHIM);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const unfollow = harness.follow(async (event) => {
    if (event.script) await page.evaluate(event.script).catch(() => {});
    if (event.load) await page.reload().catch(() => {});
  });
  await page.goto(harness.base);
  await page.waitForFunction(() => document.getElementById('headline') !== null);
  const deadline = Date.now() + 60000;
  while (readyFrames.length === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  return {
    page,
    context,
    harness,
    errors,
    readyFrames,
    calls: () => harness.calls(),
    control: (answers) => harness.control(answers),
    bridge: (op, args) => harness.bridge(op, args),
    text: (selector) => page.locator(selector).first().textContent(),
    async close() {
      unfollow();
      await context.close();
      await harness.stop();
      folder.remove();
    },
  };
}
