/*
 * Builds the single upload page the web portal serves. It is a fixed HTML template with two
 * markers, %1 for the device name and %2 for an optional font stylesheet link, and getHtml fills
 * them in. The page's script sends the chosen files one at a time, in selection order, each as the
 * raw body of a POST to /api/upload with its name in the query string. The first network failure
 * or non-2xx status stops the loop and shows an error. The bar advances per file, not per byte, so
 * three files move it in thirds. After full success the page reloads one second later.
 */
#include "features/transfer/logic/web_portal_template.h"

namespace tarnquill {

namespace {

// %1: device name (escaped), %2: the font link element or nothing.
constexpr char page[] = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Tarnquill - %1</title>
%2<style>
  :root { --bg: #0F172A; --surface: #1E293B; --text: #F8FAFC; --dim: #94A3B8; --accent: #3B82F6; }
  * { box-sizing: border-box; }
  body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
         background: var(--bg); color: var(--text);
         font-family: 'Outfit', system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif; font-weight: 400; }
  .card { width: 100%; max-width: 600px; margin: 24px; background: var(--surface); border-radius: 20px;
          padding: 32px; box-shadow: 0 20px 50px rgba(0, 0, 0, 0.35); }
  .header { text-align: center; }
  .logo { font-size: 28px; font-weight: 700; letter-spacing: 0.5px; color: var(--accent); }
  .connected { margin: 8px 0 24px; color: var(--dim); font-weight: 300; }
  .connected b { color: var(--text); font-weight: 600; }
  .upload { background: var(--accent); color: #fff; border: 0; border-radius: 12px; padding: 14px 28px;
            font: inherit; font-weight: 600; font-size: 16px; cursor: pointer; }
  .upload:hover { filter: brightness(1.1); }
  #fileInput { display: none; }
  #progressBar { display: none; height: 4px; margin-top: 20px; background: rgba(148, 163, 184, 0.25);
                 border-radius: 2px; overflow: hidden; }
  #progressFill { height: 100%; width: 0%; background: var(--accent); transition: width 0.2s; }
  #statusText { min-height: 1.4em; margin-top: 10px; color: var(--dim); font-size: 14px; }
  .files { margin-top: 24px; }
  .file { display: flex; gap: 16px; align-items: center; padding: 16px; border-radius: 14px;
          background: rgba(15, 23, 42, 0.6); }
  .icon { flex: none; width: 48px; height: 48px; border-radius: 12px; display: flex; align-items: center;
          justify-content: center; background: rgba(59, 130, 246, 0.15); color: var(--accent);
          font-size: 11px; font-weight: 700; }
  .title { font-weight: 600; }
  .note { color: var(--dim); font-size: 14px; margin-top: 4px; }
  .footer { margin-top: 24px; text-align: center; color: var(--dim); font-size: 12px; font-weight: 300; }
</style>
</head>
<body>
<div class="card">
  <div class="header">
    <div class="logo">Tarnquill</div>
    <div class="connected">Connected to <b>%1</b></div>
    <button class="upload" type="button" onclick="document.getElementById('fileInput').click()">Upload Files</button>
    <input type="file" id="fileInput" multiple>
    <div id="progressBar"><div id="progressFill"></div></div>
    <div id="statusText"></div>
  </div>
  <div class="files">
    <div class="file">
      <div class="icon">LOCK</div>
      <div>
        <div class="title">Downloads are not supported in this version.</div>
        <div class="note">Only uploads to the connected device are available.</div>
      </div>
    </div>
  </div>
  <div class="footer">Secure Peer-to-Peer Transfer</div>
</div>
<script>
  const input = document.getElementById('fileInput');
  const bar = document.getElementById('progressBar');
  const fill = document.getElementById('progressFill');
  const statusText = document.getElementById('statusText');

  function upload(file) {
    return new Promise(function (resolve, reject) {
      const request = new XMLHttpRequest();
      request.open('POST', '/api/upload?name=' + encodeURIComponent(file.name));
      // A refusal (a bad name, a full disk) is an error too, not a completed upload.
      request.onload = function () {
        if (request.status >= 200 && request.status < 300) resolve();
        else reject(new Error('status ' + request.status));
      };
      request.onerror = function () { reject(new Error('network')); };
      request.send(file);
    });
  }

  input.addEventListener('change', async function () {
    const files = Array.from(input.files);
    if (files.length === 0) return;
    bar.style.display = 'block';
    let uploaded = 0;
    for (const file of files) {
      statusText.style.color = '';
      statusText.textContent = 'Uploading ' + file.name + '...';
      try {
        await upload(file);
      } catch (e) {
        statusText.textContent = 'Error uploading ' + file.name;
        statusText.style.color = '#ef4444';
        return;
      }
      uploaded += 1;
      fill.style.width = (uploaded / files.length * 100) + '%';
    }
    statusText.textContent = 'Upload Complete!';
    statusText.style.color = '#4ade80';
    setTimeout(function () { location.reload(); }, 1000);
  });
</script>
</body>
</html>
)HTML";

} // namespace

// This is the stylesheet address to use when the caller has no other. Passing an empty string to
// getHtml leaves the page on its system font stack.
QString WebPortalTemplate::defaultFontStylesheetUrl()
{
    // It asks for weights 300, 400, 600 and 700, the ones the template's CSS uses.
    return QStringLiteral("https://fonts.googleapis.com/css2?family=Outfit:wght@300;400;600;700&display=swap");
}

// %1 appears twice in the template, in the title and in the header, and both are replaced. The
// link goes in before the name, so the name, inserted last, is never searched again: a device
// called "%2" shows as that text.
QString WebPortalTemplate::getHtml(const QString &deviceName, const QString &fontStylesheetUrl)
{
    // An empty URL turns %2 into nothing, so the style block follows the title directly. A given
    // URL is escaped because it lands inside an attribute value.
    const QString link = fontStylesheetUrl.isEmpty()
                             ? QString()
                             : QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">\n").arg(fontStylesheetUrl.toHtmlEscaped());
    // The name is the user's own text, but it is also what other devices announce about
    // themselves: it is shown, never interpreted.
    return QString::fromUtf8(page).replace(QLatin1String("%2"), link).replace(QLatin1String("%1"), deviceName.toHtmlEscaped());
}

} // namespace tarnquill
