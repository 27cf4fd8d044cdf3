// Help in the system's Chromium over the bridge harness: the report for support is copied by the
// page itself, the clipboard then holds the report, and the bridge's answer says only how many
// lines were copied.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeFolder, openPage } from './page_harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('Copy a report for support puts the report on the clipboard through the page', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    await shown.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: shown.harness.base });
    await shown.page.click('nav button[data-place="help"]');
    await shown.page.click('#support-copy');
    await shown.page.waitForFunction(() => document.getElementById('support-line').textContent.startsWith('Copied: '));
    const said = await shown.text('#support-line');
    const copied = await shown.page.evaluate(() => navigator.clipboard.readText());
    assert.ok(copied.startsWith('Pelorin support report\n'), copied.slice(0, 80));
    const lines = Number(/^Copied: (\d+) lines?\./.exec(said)[1]);
    assert.ok(lines > 5, said);

    // The answer carries the count and how it was copied, never the report itself.
    const answer = await shown.bridge('copy_support_report');
    assert.deepEqual(Object.keys(answer).sort(), ['by_page', 'lines', 'ok']);
    assert.equal(answer.ok, true);
    assert.equal(answer.by_page, true);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});

test('With a site named by the build, Licence and Contact show and open only its two pages', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder, { harness: ['--site', 'https://pelorin.example'] });
  try {
    await shown.page.click('nav button[data-place="help"]');
    assert.equal(await shown.page.isVisible('#license'), true);
    await shown.page.click('#license');
    await shown.page.click('#contact');
    const deadline = Date.now() + 10000;
    let opened = [];
    while (opened.length < 2 && Date.now() < deadline) {
      opened = await shown.harness.opened();
      if (opened.length < 2) await new Promise((r) => setTimeout(r, 20));
    }
    assert.deepEqual(opened, ['https://pelorin.example/license', 'https://pelorin.example/contact']);
    assert.equal(await shown.text('#site-line'), '');
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});
