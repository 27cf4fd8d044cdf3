// The I Approve, Timeline and Memory places in the system's Chromium over the bridge harness: a
// folder whose memory files were written behind the program's back, with markup in their names,
// listed with the digests of their bytes as they are on disk and approved with those; the
// 30-day strip with today last and one day's stretches; and the Memory page's words as the
// bridge's record says them. Nothing from a name runs or becomes an element.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { HOSTILE_NAMES, launch, makeFolder, openPage } from './page_harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

function sha256(file) { return createHash('sha256').update(readFileSync(file)).digest('hex'); }

async function untouched(shown) {
  const page = await shown.page.evaluate(() => ({
    text: document.body.textContent,
    images: document.querySelectorAll('img').length,
    scripts: document.querySelectorAll('script').length,
    pwned: window.__pwned ?? null,
  }));
  assert.equal(page.images, 0);
  assert.equal(page.scripts, 1);
  assert.equal(page.pwned, null);
  return page.text;
}

test('I Approve lists what waits with the digests of its bytes and approves exactly those', async () => {
  // Memory files written behind the program's back, named with markup: each is set aside and
  // waits for I Approve.
  const folder = await makeFolder('green');
  const names = HOSTILE_NAMES.filter((name) => !name.includes(':'));
  for (const name of names) folder.put(`memory/facts/${name}.md`, `<script>window.__pwned=4</script> ${name}\n`);
  const shown = await openPage(browser, folder);
  try {
    await shown.page.evaluate(() => window.openPlace('changes'));
    await shown.page.waitForFunction(() => document.querySelectorAll('#changes-list li').length > 0);
    const listed = await shown.page.evaluate(() =>
      Array.from(document.querySelectorAll('#changes-list li')).map((li) => ({
        path: li.querySelector('.changes-path').textContent,
        digest: li.querySelector('.changes-digest').textContent,
      })));
    assert.equal(listed.length, names.length, JSON.stringify(listed));
    for (const one of listed) assert.equal(one.digest, `SHA-256 ${sha256(join(folder.engine, one.path))}`, one.path);
    const text = await untouched(shown);
    for (const name of names) assert.ok(text.includes(name), `${name} shown as it is`);

    // See the change shows the file now as text.
    // See the change of a file set aside shows it as text.
    const aside = listed.findIndex((one) => one.path.startsWith('quarantine/'));
    assert.ok(aside >= 0, JSON.stringify(listed));
    await shown.page.locator('#changes-list li').nth(aside).locator('button').click();
    await shown.page.waitForFunction(() => !document.getElementById('changes-view').hidden);
    assert.equal(await shown.text('#changes-after'), readFileSync(join(folder.engine, listed[aside].path), 'utf8'));

    await shown.page.click('#changes-approve');
    await shown.page.waitForFunction(() => document.getElementById('changes-line').textContent !== '');
    const line = await shown.text('#changes-line');
    assert.match(line, /^Approved: /);
    await shown.page.waitForFunction(() => document.getElementById('status').getAttribute('data-state') === 'green');
    assert.equal(await shown.text('#changes-empty'), 'Nothing waits for you.');
    assert.ok((await shown.calls()).includes('approve'));
    await untouched(shown);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});

test('Timeline shows 30 days with today last, one day and every row; Memory says what it holds', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    await shown.page.click('nav button[data-place="timeline"]');
    await shown.page.waitForFunction(() => document.querySelectorAll('#timeline-strip button').length === 30);
    const view = await shown.bridge('timeline', []);
    const last = await shown.page.getAttribute('#timeline-strip button:last-child', 'aria-label');
    assert.ok(last.startsWith(`${view.today}: `), last);
    await shown.page.waitForFunction(() => document.querySelectorAll('#timeline-rows li').length > 0);
    const rows = await shown.page.locator('#timeline-rows li').count();
    assert.equal(rows, Math.min(view.rows.length, 200));
    await shown.page.click('#timeline-strip button:last-child');
    await shown.page.waitForFunction(() => !document.getElementById('timeline-day').hidden);
    assert.equal(await shown.text('#timeline-day-title'), view.today);
    assert.ok((await shown.page.locator('#timeline-stretches li').count()) > 0);

    await shown.page.click('nav button[data-place="memory"]');
    await shown.page.waitForFunction(() => document.getElementById('memory-complete').textContent !== '');
    const memory = await shown.bridge('memory', []);
    assert.equal(await shown.text('#memory-clears-line'), memory.clears_line);
    if (memory.complete) assert.equal(await shown.text('#memory-complete'), memory.complete_line);
    assert.equal(await shown.page.isVisible('#memory-no-facts'), memory.facts.length === 0);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});
