// Home in the system's Chromium over the bridge harness: the status card of a grey, green, amber
// and red folder as the bridge's record words it, the places the program opens, the first
// paint's one call from the second animation frame, the page files' own rules, and a folder
// whose names and notes hold markup shown as text, with nothing run and no call made.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { HOSTILE_NAMES, launch, makeFolder, openPage } from './page_harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// What the card shows, read from the page.
async function card(shown) {
  return shown.page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    return {
      state: byId('status').getAttribute('data-state'),
      headline: byId('headline').textContent,
      detail: byId('detail').textContent,
      main: byId('main').hidden ? null : byId('main').textContent,
      times: byId('times').textContent,
    };
  });
}

// The card once the page has its first answer (the headline leaves its "Checking" words).
async function settled(shown) {
  await shown.page.waitForFunction(() => !document.getElementById('headline').textContent.startsWith('Checking'));
  return card(shown);
}

// The page's words and a record asked a moment later may name different minutes: the clock
// times are compared as times, not as the minute they name.
const clockless = (words) => String(words).replace(/\b\d{1,2}:\d{2}\s?[AP]M\b/g, '<time>');

const LIGHTS = [
  { light: 'grey', state: 'grey', headline: /^Connect/ },
  { light: 'green', state: 'green', headline: /^Nothing changed behind your back\.$/ },
  { light: 'amber', state: 'amber', headline: /^Your record checks out on this computer\.$/ },
  { light: 'red', state: 'red', headline: /^Something changed that you did not approve\.$/ },
];

for (const expected of LIGHTS) {
  test(`Home shows a ${expected.light} folder's card as its record words it`, async () => {
    const folder = await makeFolder(expected.light);
    const shown = await openPage(browser, folder);
    try {
      const seen = await settled(shown);
      // The page's words are the record's: the same record asked again, read from the board.
      const record = await shown.bridge('status', [false]);
      assert.equal(record.state, expected.state, record.line);
      assert.equal(seen.state, expected.state);
      assert.match(seen.headline, expected.headline);
      assert.equal(clockless(seen.headline), clockless(record.headline || record.line));
      assert.equal(clockless(seen.detail), clockless(record.detail));
      assert.ok(seen.detail.length > 0);
      assert.equal(seen.main, record.main.label || null);
      assert.ok(seen.main, 'a main button');
      assert.equal(clockless(seen.times), clockless(record.times));
      assert.ok(seen.times.length > 0);
      assert.deepEqual(shown.errors, []);
    } finally {
      await shown.close();
    }
  });
}

test('the program opens Help and the place shown, and page_ready comes once from the second frame', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    const visible = () =>
      shown.page.evaluate(() =>
        Array.from(document.querySelectorAll('section.place')).filter((s) => !s.hidden).map((s) => s.id));
    assert.deepEqual(await visible(), ['place-home']);
    await shown.page.evaluate(() => window.openPlace('help'));
    assert.deepEqual(await visible(), ['place-help']);
    assert.equal(await shown.page.getAttribute('nav button[data-place="help"]', 'aria-current'), 'page');
    // No place named: the page stays where it is.
    await shown.page.evaluate(() => window.openPlace(null));
    assert.deepEqual(await visible(), ['place-help']);
    // A place the program never opens is no way around the page's own buttons.
    await shown.page.evaluate(() => window.openPlace('memory'));
    assert.deepEqual(await visible(), ['place-help']);
    // With no site address the licence and contact buttons stay hidden.
    assert.equal(await shown.page.isHidden('#site-links'), true);

    // Drawn frames go on; the page said ready once, from its second frame or later.
    await shown.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(shown.readyFrames.length, 1);
    assert.ok(shown.readyFrames[0] >= 2, `page_ready at frame ${shown.readyFrames[0]}`);
    const calls = await shown.calls();
    assert.equal(calls.filter((c) => c === 'page_ready').length, 1);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});

test('the page files load nothing from anywhere', () => {
  const web = process.env.WEB_DIR;
  const files = readdirSync(web, { recursive: true }).filter((f) => /\.(html|js|css)$/.test(f));
  assert.ok(files.includes('index.html'));
  for (const file of files) {
    const text = readFileSync(join(web, file), 'utf8');
    for (const banned of ['http://', 'https://', '//cdn']) assert.ok(!text.includes(banned), `${file}: ${banned}`);
    assert.doesNotMatch(text, /<script[^>]*\ssrc\s*=/i, file);
    assert.doesNotMatch(text, /<link[^>]*\shref\s*=/i, file);
  }
});

test('names and notes that hold markup are shown as text, run nothing and call nothing', async () => {
  const folder = await makeFolder('hostile');
  const shown = await openPage(browser, folder);
  try {
    const seen = await settled(shown);
    assert.equal(seen.state, 'red');
    const page = await shown.page.evaluate(() => ({
      text: document.body.textContent,
      images: document.querySelectorAll('img').length,
      scripts: document.querySelectorAll('script').length,
      pwned: window.__pwned ?? null,
    }));
    for (const name of HOSTILE_NAMES) assert.ok(page.text.includes(name), `${name} shown as it is`);
    assert.equal(page.images, 0);
    assert.equal(page.scripts, 1);
    assert.equal(page.pwned, null);

    // Under the page's policy an inline script or handler put in later does not run either.
    const injected = await shown.page.evaluate(
      () =>
        new Promise((resolve) => {
          // An inline script allowed to run would have run by the time it is put in.
          const script = document.createElement('script');
          script.textContent = 'window.__injected = 1;';
          document.body.appendChild(script);
          const ran = window.__injected ?? null;
          // The picture fails to load; its handler attribute, listed first, would run first.
          const img = document.createElement('img');
          img.setAttribute('onerror', 'window.__injected = 2;');
          img.addEventListener('error', () => resolve([ran, window.__injected ?? null]));
          img.src = 'x';
          document.body.appendChild(img);
        }),
    );
    assert.deepEqual(injected, [null, null]);

    // The page called only what it calls on its own: no markup made a call.
    const calls = await shown.calls();
    for (const call of calls) assert.ok(['theme', 'status', 'tour', 'agent_checks', 'page_ready'].includes(call), call);
  } finally {
    await shown.close();
  }
});
