// The first-run tour in the system's Chromium over the bridge harness: a folder whose tour is not
// finished shows it over Home, step 2 takes the names the folder holds, step 3 shows the four
// tray pictures as pictures carried in the page, step 4 shows a practice note that holds markup
// as text, a real red holds the tour back, and the bridge runs only what the page asked for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeFolder, openPage } from './page_harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const visible = (shown) =>
  shown.page.evaluate(() =>
    Array.from(document.querySelectorAll('section.place')).filter((s) => !s.hidden).map((s) => s.id));
const stepShown = (shown) =>
  shown.page.evaluate(() => document.querySelector('#firstrun [data-step]')?.getAttribute('data-step') ?? null);
async function waitForStep(shown, step) {
  await shown.page.waitForFunction(
    (want) => document.querySelector('#firstrun [data-step]')?.getAttribute('data-step') === want, String(step));
}
const button = (shown, label) => shown.page.locator('#firstrun button', { hasText: label }).first();

const MARKUP = 'The spare key is on the <script>window.__pwned=1</script> shelf.\n<img src=x onerror=window.__pwned=2>\n';

test('the tour shows over Home and walks from its names to the practice change, all of it as text', async () => {
  const folder = await makeFolder('grey', { tour: 'new' });
  const shown = await openPage(browser, folder);
  try {
    await waitForStep(shown, 1);
    assert.deepEqual(await visible(shown), ['firstrun']);

    await button(shown, 'Start').click();
    await waitForStep(shown, 2);
    assert.equal(await shown.page.inputValue('#tour-person'), 'Ana');
    assert.equal(await shown.page.inputValue('#tour-agent'), 'Bo');
    await button(shown, 'Go on').click();
    await waitForStep(shown, 3);

    // The tray's four pictures, each carried in the page as a PNG; where this build's bridge draws
    // no tray picture, none is shown at all.
    const drawn = (await shown.bridge('tray_icon', ['green'])).ok === true;
    await shown.page.waitForFunction(
      (want) => document.querySelectorAll('#firstrun img[src]').length === want &&
        document.querySelectorAll('#firstrun figure:not([hidden])').length === want, drawn ? 4 : 0);
    const pictures = await shown.page.evaluate(() =>
      Array.from(document.querySelectorAll('#firstrun img[src]')).map((i) => i.getAttribute('src')));
    for (const src of pictures) assert.ok(src.startsWith('data:image/png;base64,'), src.slice(0, 40));
    await shown.page.waitForFunction(() => document.querySelectorAll('#firstrun .tour-checklist li').length === 5);

    // Step 4 as the window brings the tour back at it.
    const practice = await shown.bridge('tour_practice', []);
    assert.equal(practice.ok, true, JSON.stringify(practice));
    await shown.page.evaluate(() => window.openPlace(null));
    await waitForStep(shown, 4);

    // A practice note someone typed markup into is shown as text, and the tour will not change it.
    folder.put('practice/practice_note.txt', MARKUP);
    await button(shown, 'See the change').click();
    await shown.page.waitForFunction(() => !document.querySelector('#firstrun .tour-see').hidden);
    const seen = await shown.page.evaluate(() => ({
      now: document.querySelectorAll('#firstrun pre.tour-change')[1].textContent,
      images: document.querySelectorAll('#firstrun img').length,
      scripts: document.querySelectorAll('script').length,
      pwned: window.__pwned ?? null,
    }));
    assert.deepEqual(seen, { now: MARKUP, images: 0, scripts: 1, pwned: null });
    await button(shown, 'Change the practice file').click();
    await shown.page.waitForFunction(() => !document.querySelector('#firstrun .tour-said').hidden);
    assert.equal(await shown.text('#firstrun .tour-said'),
      'A change is already waiting. See the change, then press I Approve.');
    assert.equal(await stepShown(shown), '4');

    // The bridge ran only what the page and this test asked for.
    const asked = ['theme', 'status', 'tour', 'agent_checks', 'page_ready', 'tour_go', 'tour_build', 'tray_icon',
      'tour_checklist', 'tour_practice', 'change'];
    for (const call of await shown.calls()) assert.ok(asked.includes(call), call);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});

test('a red that is not the tour\'s own holds the tour back and says so', async () => {
  const folder = await makeFolder('red', { tour: 'new' });
  const shown = await openPage(browser, folder);
  try {
    await waitForStep(shown, 'held');
    assert.deepEqual(await visible(shown), ['firstrun']);
    assert.equal(await shown.text('#firstrun h1'), 'Something needs you first');
    await button(shown, 'Open I Approve').click();
    assert.deepEqual(await visible(shown), ['place-changes']);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});

test('a finished tour stays away, and Help shows it again from step 1', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    await shown.page.waitForFunction(() => !document.getElementById('headline').textContent.startsWith('Checking'));
    assert.deepEqual(await visible(shown), ['place-home']);
    await shown.page.evaluate(() => window.openPlace('help'));
    await shown.page.locator('#tour-replay').click();
    await waitForStep(shown, 1);
    await button(shown, 'Leave the tour').click();
    await shown.page.waitForFunction(() => document.getElementById('firstrun').hidden);
    assert.deepEqual(await visible(shown), ['place-help']);
    const calls = await shown.calls();
    assert.ok(calls.includes('tour_replay') && calls.includes('tour_end_replay'), calls.join(','));
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});
