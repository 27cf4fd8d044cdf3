// Settings in the system's Chromium over the bridge harness: the Witness card with its suggested
// key file and a refused address said as the card's sentence, the account not offered without a
// service, old versions kept forever and the daily all clear turned on from their switches.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, makeFolder, openPage } from './page_harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('Settings shows the witness card, the account and old versions, and keeps the choice', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    await shown.page.click('nav button[data-place="settings"]');
    await shown.page.waitForFunction(() => document.getElementById('witness-key').value !== '');
    assert.equal(await shown.page.inputValue('#witness-key'), join(folder.home, 'pelorin-witness.key'));
    assert.equal(await shown.page.isHidden('#account-card'), true);
    await shown.page.waitForFunction(() => document.getElementById('old-versions-kept').textContent !== '');
    assert.equal(await shown.page.isChecked('#old-versions-forever'), false);

    await shown.page.check('#old-versions-forever');
    await shown.page.waitForFunction(() => document.getElementById('old-versions-said').textContent !== '');
    assert.match(await shown.text('#old-versions-said'), /^Kept\./);
    assert.equal((await shown.bridge('old_versions')).forever, true);

    // The daily all clear: its setting line, then the switch kept on with its own line.
    await shown.page.waitForFunction(() => document.getElementById('all-clear-line').textContent.startsWith('Once a day'));
    await shown.page.check('#all-clear-on');
    await shown.page.waitForFunction(() => document.getElementById('all-clear-line').textContent.startsWith('Once a day, Pelorin'));
    assert.equal((await shown.bridge('all_clear')).on, true);

    // A witness address the card refuses: its sentence, and nothing kept.
    await shown.page.fill('#witness-url', 'ftp://x');
    await shown.page.click('#witness-save');
    await shown.page.waitForFunction(() => document.getElementById('witness-line').textContent !== '');
    assert.equal(await shown.text('#witness-line'), 'the witness address must start with http:// or https://');
    assert.equal((await shown.bridge('witness_info')).set_up, false);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});
