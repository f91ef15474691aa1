// The web portal's page in a real browser: Debian's chromium, headless, driven by
// playwright-core. `tarnquill-cli serve` runs the portal on loopback; the test opens the
// page with the printed address, chooses files through the page's own file input and
// checks what arrives, then that a refused upload is shown as an error.
//
// Usage: node portal_upload.cjs TARNQUILL_CLI PLAYWRIGHT_CORE_DIR
// Exit 0: passed; 1: failed; 77: skipped (chromium is not installed).
'use strict';

const { spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const CHROMIUM = '/usr/bin/chromium';
const [cliPath, playwrightDir] = process.argv.slice(2);

function fail(message) {
  console.error('FAIL: ' + message);
  process.exitCode = 1;
}

function digest(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// Starts the portal and resolves with what serve printed.
function startPortal(home) {
  const server = spawn(cliPath, [
    'serve', '--json', '--profile', path.join(home, 'profile'), '--listen', '127.0.0.1',
    '--portal-port', '0', '--ws-port', '0', '--session-port', '0', '--portal-font-url', '',
  ], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const shown = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('serve printed nothing in 20 s')), 20000);
    readline.createInterface({ input: server.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve(JSON.parse(line));
    });
    server.once('exit', (code) => reject(new Error('serve ended with ' + code)));
  });
  return { server, shown };
}

async function statusOf(page) {
  return page.evaluate(() => {
    const status = document.getElementById('statusText');
    return { text: status.textContent, color: getComputedStyle(status).color };
  });
}

async function chooseThroughThePage(page, files) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.click('button.upload'),
  ]);
  if (!chooser.isMultiple())
    fail('the file input does not take several files');
  await chooser.setFiles(files);
}

async function main() {
  if (!fs.existsSync(CHROMIUM)) {
    console.log('SKIP: Debian\'s chromium is not installed (apt-get install chromium); the page test needs it');
    process.exit(77);
  }
  let playwright;
  try {
    playwright = require(playwrightDir);
  } catch (e) {
    fail('playwright-core is missing at ' + playwrightDir + ': run scripts/setup-browser-test.sh (' + e.message + ')');
    return;
  }

  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnquill-page-'));
  const sources = path.join(home, 'chosen');
  fs.mkdirSync(sources);
  const chosen = [path.join(sources, 'photo.bin'), path.join(sources, '사진 notes.txt')];
  fs.writeFileSync(chosen[0], crypto.randomBytes(3 * 1024 * 1024 + 17));
  fs.writeFileSync(chosen[1], 'two files, one page\n');
  const refused = path.join(sources, 'back\\slash.txt');
  fs.writeFileSync(refused, 'a name the portal refuses');

  const { server, shown } = startPortal(home);
  let browser;
  try {
    const portal = await shown;
    browser = await playwright.chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      // Only the page's own address is reachable: no name resolves, so the browser's
      // background services cannot reach out.
      args: ['--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1', '--no-proxy-server'],
    });
    const page = await browser.newPage();
    await page.goto(portal.portal);
    const title = await page.textContent('body');
    if (!title.includes('Tarnquill') || !title.includes('Upload Files'))
      fail('the page does not look like the portal: ' + title.slice(0, 200));

    await chooseThroughThePage(page, chosen);
    await page.waitForFunction(
      () => document.getElementById('statusText').textContent === 'Upload Complete!', null, { timeout: 60000 });
    const reloaded = page.waitForEvent('load', { timeout: 10000 }); // a second after success
    const done = await statusOf(page);
    if (done.color !== 'rgb(74, 222, 128)')
      fail('"Upload Complete!" is not green: ' + done.color);
    for (const file of chosen) {
      const arrived = path.join(portal.root, path.basename(file));
      if (!fs.existsSync(arrived))
        fail(path.basename(file) + ' did not arrive in ' + portal.root);
      else if (digest(arrived) !== digest(file))
        fail(path.basename(file) + ' arrived with other bytes');
    }

    // After the reload, a name the portal refuses.
    await reloaded;
    await chooseThroughThePage(page, [refused]);
    await page.waitForFunction(
      () => document.getElementById('statusText').textContent.startsWith('Error uploading '), null, { timeout: 30000 });
    const error = await statusOf(page);
    if (error.text !== 'Error uploading back\\slash.txt' || error.color !== 'rgb(239, 68, 68)')
      fail('a refused upload shows ' + JSON.stringify(error));
    if (fs.readdirSync(portal.root).some((name) => name.includes('slash')))
      fail('the refused file was stored');
  } finally {
    if (browser)
      await browser.close();
    server.kill('SIGTERM');
    fs.rmSync(home, { recursive: true, force: true });
  }
  if (!process.exitCode)
    console.log('PASS: two files chosen on the page arrived byte-identical; a refused upload shows its error');
}

main().catch((e) => {
  fail(e.stack || String(e));
});
