// The demo of the hosted page: calls the three activity commands the way the
// hosted web application does (see ../harumona.d.ts) and shows the answers.
// It reports what it shows to its own server (/status), so that the run
// command can tell when there is something to see.
'use strict';

(function () {
  const agent = window.__HARUMONA_INTERNALS__;
  const $ = (id) => document.getElementById(id);
  const status = $('status');
  let lastCount = -1;

  function setStatus(text, kind) {
    status.textContent = text;
    status.className = 'status ' + (kind || '');
  }

  function report(state) {
    fetch('/status', { method: 'POST', body: JSON.stringify(state) }).catch(() => {});
  }

  if (!agent) {
    setStatus('Open this page inside the desktop client: the page API is not here.', 'error');
    report({ connected: false });
    return;
  }

  function timeOf(seconds) {
    return new Date(seconds * 1000).toLocaleTimeString('ja-JP', { hour12: false });
  }

  function showHistory(list) {
    $('snapshot-count').textContent = String(list.length);
    if (list.length === lastCount) return;
    lastCount = list.length;
    const body = $('history');
    if (list.length === 0) return;
    body.textContent = '';
    for (const s of list.slice(-12).reverse()) {
      const row = body.insertRow();
      row.insertCell().textContent = timeOf(s.timestamp);
      row.insertCell().textContent = String(s.idle_seconds);
      const app = row.insertCell();
      app.textContent = s.app_name === null ? '(unknown)' : s.app_name;
      if (s.app_name === null) app.className = 'muted';
    }
    drawChart(list.slice(-60));
  }

  function drawChart(list) {
    const svg = $('chart');
    const ns = 'http://www.w3.org/2000/svg';
    svg.textContent = '';
    const max = Math.max(30, ...list.map((s) => s.idle_seconds));
    // At least 30 slots, so a short history shows as a few bars, not a wall.
    const width = 1000 / Math.max(list.length, 30);
    list.forEach((s, i) => {
      const h = Math.max(2, (s.idle_seconds / max) * 150);
      const bar = document.createElementNS(ns, 'rect');
      bar.setAttribute('x', String(i * width + 1));
      bar.setAttribute('y', String(160 - h));
      bar.setAttribute('width', String(Math.max(width - 2, 1)));
      bar.setAttribute('height', String(h));
      bar.setAttribute('class', 'bar');
      const tip = document.createElementNS(ns, 'title');
      tip.textContent = timeOf(s.timestamp) + ': ' + s.idle_seconds + ' s';
      bar.appendChild(tip);
      svg.appendChild(bar);
    });
  }

  async function refresh() {
    try {
      const [idle, active, history] = await Promise.all([
        agent.invoke('get_idle_time'),
        agent.invoke('get_active_window'),
        agent.invoke('get_activity_snapshots'),
      ]);
      $('idle-seconds').textContent = String(idle);
      $('idle-gauge').style.width = Math.min(100, (idle / 300) * 100) + '%';
      $('app-name').textContent = active.app_name === null ? '(unknown application)' : active.app_name;
      $('window-title').textContent = active.title === null ? '(no title)' : active.title;
      showHistory(history);
      setStatus('Live: updated ' + new Date().toLocaleTimeString('ja-JP', { hour12: false }), 'ok');
      report({ connected: true, idle: idle, active: active, history: history.length });
    } catch (message) {
      setStatus('Refused: ' + message, 'error');
      report({ connected: true, error: String(message) });
    }
  }

  refresh();
  setInterval(refresh, 1000);
})();
