// Proof, Backup and Rules in the system's Chromium over the bridge harness: a proof bundle made
// into the folder picked in the dialog, which the seal's own check passes away from this
// computer; the backup points shown and one restored after the scripted yes (and none after a
// no); a rule added, tried and shown with its firings; and a rule whose text and reason hold
// markup shown as text, with nothing run and no call the page did not make itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { HOSTILE_NAME, launch, makeFolder, openPage } from './page_harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Shows a place as the person does, with its nav button.
async function open(shown, place) {
  await shown.page.click(`nav button[data-place="${place}"]`);
  await shown.page.waitForSelector(`#place-${place}:not([hidden])`);
}

// Waits until the element's text is not empty and answers it.
async function said(shown, selector) {
  await shown.page.waitForFunction((s) => (document.querySelector(s)?.textContent ?? '') !== '', selector);
  return shown.text(selector);
}

test('Proof makes a bundle in the folder picked, and the seal checks it', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    await open(shown, 'proof');
    const out = join(folder.home, 'picked');
    mkdirSync(out);
    await shown.control({ picks: [[out]] });
    await shown.page.click('#proof-bundle');
    const line = await said(shown, '#proof-bundle-line');
    assert.match(line, /^Made .*\. It was checked and it holds\.$/);
    const bundle = readdirSync(out).find((name) => /^pelorin-proof-.*\.zip$/.test(name));
    assert.ok(bundle, readdirSync(out).join(', '));
    assert.ok(line.includes(join(out, bundle)), line);
    // The seal's own program, beside the desktop program, checks it with no store at hand.
    const seal = join(dirname(process.env.PELORIN_PROGRAM), 'seal');
    const checked = spawnSync(seal, ['verify-bundle', join(out, bundle)], {
      env: { HOME: folder.home, PATH: process.env.PATH, ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? '' },
      encoding: 'utf8',
      timeout: 120000,
    });
    assert.equal(checked.status, 0, checked.stdout + checked.stderr);
    const last = checked.stdout.trimEnd().split('\n').pop();
    assert.ok(last.startsWith('OK'), last);

    // A dialog closed without a choice makes nothing and says so.
    await shown.page.click('#proof-bundle');
    await shown.page.waitForFunction(() =>
      document.getElementById('proof-bundle-line').textContent.startsWith('No folder was picked'));
    assert.equal(readdirSync(out).filter((name) => name.endsWith('.zip')).length, 1);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});

test('Backup shows the points and restores one only after the yes', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    await open(shown, 'backup');
    await shown.page.waitForSelector('#backup-points li');
    const page = await shown.bridge('backup_info');
    assert.equal(await shown.page.locator('#backup-points li').count(), page.points.length);
    assert.equal(await shown.text('#backup-line'), page.line);
    const restore = shown.page.locator('#backup-points li').first().locator('button', { hasText: 'Restore' });

    await shown.control({ confirms: [false] });
    await restore.click();
    assert.equal(await said(shown, '#backup-restore-line'), 'Nothing was restored.');

    await shown.control({ confirms: [true] });
    await restore.click();
    await shown.page.waitForFunction(() =>
      document.getElementById('backup-restore-line').textContent.startsWith('Restored.'));
    const calls = await shown.calls();
    assert.equal(calls.filter((c) => c === 'restore').length, 2);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});

test('Rules adds a rule, tries it and shows its firings', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    await open(shown, 'rules');
    assert.equal(await shown.page.isHidden('#rules-none'), false);
    await shown.page.fill('#rule-text', 'rm -rf /');
    await shown.page.fill('#rule-reason', 'it deletes everything');
    await shown.page.click('#rule-add');
    await shown.page.waitForSelector('#rules-list .rule');
    assert.equal(await shown.text('#rules-list .rule .rule-text'), 'rm -rf /');
    assert.equal(await shown.page.isHidden('#rules-none'), true);
    assert.equal(await shown.text('#rules-list .rule .rule-fired'), 'Has not blocked anything yet.');

    const card = shown.page.locator('#rules-list .rule').first();
    await card.locator('.rule-try input').fill('please rm -rf / now');
    await card.locator('.rule-try button').click();
    await shown.page.waitForFunction(() => document.querySelector('.rule-verdict').textContent !== '');
    assert.equal(await card.locator('.rule-verdict').textContent(), 'BLOCK');
    assert.ok((await card.locator('ul li').count()) > 0);
    // Trying counted nothing; a block the check logged is counted when the place is shown again.
    const { rules } = await shown.bridge('rules');
    assert.equal(rules[0].fired, 0);
    folder.put('rules/firings.jsonl', `{"rule": "${rules[0].id}", "ts": "2026-01-02T03:04:05.000000Z"}\n`);
    await open(shown, 'home');
    await open(shown, 'rules');
    await shown.page.waitForFunction(() =>
      (document.querySelector('#rules-list .rule .rule-fired')?.textContent ?? '').startsWith('Blocked 1 time'));
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});

test('a rule holding markup is shown as text, runs nothing and calls nothing', async () => {
  const folder = await makeFolder('green');
  const shown = await openPage(browser, folder);
  try {
    const text = `${HOSTILE_NAME} <script>window.__pwned=3</script> javascript:window.__pwned=4`;
    const added = await shown.bridge('add_rule', [text, `${HOSTILE_NAME}\n"quoted" 'too'`]);
    assert.equal(added.ok, true, added.error);
    const before = (await shown.calls()).length;
    await open(shown, 'rules');
    await shown.page.waitForSelector('#rules-list .rule');
    assert.equal(await shown.text('#rules-list .rule .rule-text'), text);
    const page = await shown.page.evaluate(() => ({
      images: document.querySelectorAll('img').length,
      scripts: document.querySelectorAll('script').length,
      pwned: window.__pwned ?? null,
    }));
    assert.deepEqual(page, { images: 0, scripts: 1, pwned: null });
    // Showing the place asked for the rules and nothing else.
    assert.deepEqual((await shown.calls()).slice(before).filter((c) => c !== 'status'), ['rules']);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});
