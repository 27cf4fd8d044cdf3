// The Connect place in the system's Chromium over the bridge harness: the AI apps listed, a look
// at Gemini CLI's configuration showing the change with another server's values kept out of
// sight and its markup name as text, the yes that writes the entry, and Undo's look and yes that
// put the file back byte for byte; nothing in the file runs and the page makes no call of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { HOSTILE_NAME, launch, makeFolder, openPage } from './page_harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function press(shown, app, label) {
  const row = shown.page.locator('#door-apps li', { hasText: app });
  await row.getByRole('button', { name: label, exact: true }).click();
}

test('the Connect place looks, writes and undoes the door entry with every value as text', async () => {
  const folder = await makeFolder('grey');
  const config = join(folder.home, '.gemini', 'settings.json');
  mkdirSync(join(folder.home, '.gemini'), { recursive: true });
  const before = JSON.stringify({ mcpServers: { [HOSTILE_NAME]: { command: '</script><script>window.__pwned=5</script>' } } });
  writeFileSync(config, before);
  const store = join(folder.home, 'door-store');
  mkdirSync(store);
  const shown = await openPage(browser, folder);
  try {
    await shown.page.click('nav button[data-place="connect"]');
    await shown.page.waitForFunction(() => document.querySelectorAll('#door-apps li').length === 14);
    await shown.page.fill('#door-store', store);

    await press(shown, 'Gemini CLI', 'Look at the change');
    await shown.page.waitForSelector('#door-yes:not([hidden])');
    const looked = await shown.text('#door-look-lines');
    assert.ok(looked.includes('<kept>'), looked);
    assert.ok(looked.includes(HOSTILE_NAME), looked);
    assert.ok(!looked.includes('window.__pwned=5'), looked);
    assert.equal(readFileSync(config, 'utf8'), before);

    await shown.page.click('#door-yes');
    await shown.page.waitForFunction(() => document.getElementById('door-yes').hidden);
    await shown.page.waitForFunction(() => document.getElementById('door-look-title').textContent === 'Connect');
    const written = JSON.parse(readFileSync(config, 'utf8'));
    assert.equal(written.mcpServers['pelorin-seal-mcp'].args.at(-1), store);
    assert.equal(written.mcpServers[HOSTILE_NAME].command, '</script><script>window.__pwned=5</script>');

    await press(shown, 'Gemini CLI', 'Undo');
    await shown.page.waitForSelector('#door-yes:not([hidden])');
    await shown.page.click('#door-yes');
    await shown.page.waitForFunction(() => document.getElementById('door-look-title').textContent === 'Undo');
    assert.equal(readFileSync(config, 'utf8'), before);

    const seen = await shown.page.evaluate(() => ({
      pwned: window.__pwned ?? null,
      pictures: document.querySelectorAll('img').length,
      scripts: document.querySelectorAll('script').length,
    }));
    assert.deepEqual(seen, { pwned: null, pictures: 0, scripts: 1 });
    assert.deepEqual(shown.errors, []);
    // Two looks and two yeses, each from a click: no value made a call.
    const calls = await shown.calls();
    assert.equal(calls.filter((c) => c === 'door_connect').length, 2);
    assert.equal(calls.filter((c) => c === 'door_undo').length, 2);
    const own = ['theme', 'status', 'agent_checks', 'page_ready', 'tour', 'connect_info', 'door_info', 'door_connect', 'door_undo'];
    for (const call of calls) assert.ok(own.includes(call), call);
  } finally {
    await shown.close();
  }
});

test('an agent tool is connected only after its hooks block was shown and said yes to', async () => {
  const folder = await makeFolder('grey');
  mkdirSync(join(folder.home, '.claude'), { recursive: true });
  writeFileSync(join(folder.home, '.claude', 'CLAUDE.md'), '# mine\n');
  const settings = join(folder.home, '.claude', 'settings.json');
  const shown = await openPage(browser, folder);
  try {
    await shown.page.click('nav button[data-place="connect"]');
    const row = shown.page.locator('#connect-tools li', { hasText: 'Claude Code' });
    await row.getByRole('button', { name: 'Connect', exact: true }).click();
    await shown.page.waitForSelector('#connect-hooks:not([hidden])');
    assert.match(await shown.text('#connect-hooks-block'), /SessionStart/);
    assert.throws(() => readFileSync(settings));

    await shown.page.click('#connect-hooks-yes');
    await shown.page.waitForFunction(() => document.getElementById('connect-line').textContent === 'Connected: Claude Code');
    assert.ok(JSON.parse(readFileSync(settings, 'utf8')).hooks.SessionStart);
    const connects = (await shown.calls()).filter((c) => c === 'connect');
    assert.equal(connects.length, 2);
    assert.deepEqual(shown.errors, []);
  } finally {
    await shown.close();
  }
});
