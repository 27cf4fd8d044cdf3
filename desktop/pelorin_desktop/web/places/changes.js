// I Approve: the changes waiting for the person, each with the digest of the bytes the page
// was given, sent back with the approval so that only what was shown is sealed; I Approve on
// the guard's red with the records the status offered; and See the change.
var waitingShown = [];
var updatesShown = null;

function changesLine(value) { setText(byId('changes-line'), value); }

function listWaiting(record) {
  var held = record && Array.isArray(record.held) ? record.held : [];
  var list = byId('changes-list');
  clear(list);
  waitingShown = [];
  var needsReason = false;
  held.forEach(function (entry) {
    if (!entry || typeof entry !== 'object' || !text(entry.path)) return;
    var shown = { path: text(entry.path), sha256: text(entry.sha256) };
    waitingShown.push(shown);
    if (entry.reason_needed === true) needsReason = true;
    var li = document.createElement('li');
    var box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.setAttribute('aria-label', 'Approve ' + shown.path);
    shown.box = box;
    li.appendChild(box);
    var name = document.createElement('span');
    name.className = 'changes-path';
    setText(name, shown.path);
    li.appendChild(name);
    var when = document.createElement('span');
    when.className = 'caption';
    var said = 'changed ' + text(entry.changed);
    if (entry.set_aside_from != null) said += ', set aside from ' + text(entry.set_aside_from);
    if (entry.reason_needed === true) said += ', needs a reason';
    setText(when, said);
    li.appendChild(when);
    var digest = document.createElement('span');
    digest.className = 'changes-digest';
    setText(digest, 'SHA-256 ' + shown.sha256);
    li.appendChild(digest);
    var look = document.createElement('button');
    look.type = 'button';
    look.className = 'plain';
    setText(look, 'See the change');
    look.addEventListener('click', function () { seeChange(shown.path); });
    li.appendChild(look);
    list.appendChild(li);
  });
  byId('changes-card').hidden = waitingShown.length === 0;
  byId('changes-reason-box').hidden = !needsReason;

  updatesShown = record && Array.isArray(record.updates) && record.updates.length ? record.updates : null;
  var updates = byId('changes-updates');
  clear(updates);
  (updatesShown || []).forEach(function (u) {
    var programs = u && u.programs && typeof u.programs === 'object' ? Object.keys(u.programs) : [];
    item(updates, text(u && u.tool) + (programs.length ? ': ' + programs.join(', ') : ''));
  });
  byId('changes-guard').hidden = updatesShown === null;
  byId('changes-empty').hidden = waitingShown.length > 0 || updatesShown !== null;
}

function showRecord(record) {
  if (!record || typeof record !== 'object') return;
  renderStatus(record);
  listWaiting(record);
}

function loadChanges() {
  return bridge('status', [false]).then(showRecord, function () {});
}

function approveLine(answer) {
  if (!answer || typeof answer !== 'object') return 'I Approve did not answer.';
  if (answer.ok !== true) return text(answer.error);
  var done = Array.isArray(answer.approved) ? answer.approved.map(text).join(', ') : '';
  return 'Approved: ' + done + '.' + (text(answer.auto_pin) ? ' ' + text(answer.auto_pin) : '');
}

function afterApproval(answer) {
  changesLine(approveLine(answer));
  if (answer && answer.status && typeof answer.status === 'object') showRecord(answer.status);
  else loadChanges();
}

byId('changes-approve').addEventListener('click', function () {
  var rels = [];
  var seen = {};
  waitingShown.forEach(function (shown) {
    if (!shown.box.checked) return;
    rels.push(shown.path);
    // The digest exactly as the page was given it, never worked out again here.
    seen[shown.path] = shown.sha256;
  });
  if (!rels.length) { changesLine('Tick at least one file to approve.'); return; }
  var reason = byId('changes-reason-box').hidden ? null : byId('changes-reason').value;
  bridge('approve', [rels, reason, seen]).then(afterApproval, function () {});
});

byId('changes-accept').addEventListener('click', function () {
  if (updatesShown === null) return;
  bridge('accept_updates', [updatesShown]).then(afterApproval, function () {});
});

function seeChange(path) {
  return bridge('change', [path]).then(function (view) {
    if (!view || view.ok !== true) { changesLine(text(view && view.error)); return; }
    byId('changes-view').hidden = false;
    setText(byId('changes-view-path'), text(view.path));
    var from = view.set_aside_from != null ? 'Set aside from ' + text(view.set_aside_from) + ', ' : 'Changed ';
    setText(byId('changes-view-when'), from + text(view.changed));
    setText(byId('changes-before-title'), view.set_aside_from != null ? 'What memory holds' : 'The sealed copy');
    setText(byId('changes-before'), view.new === true ? 'No earlier copy.' : (view.before == null ? 'Not text, or not there.' : text(view.before)));
    setText(byId('changes-after'), view.after == null ? 'Not text, or not there.' : text(view.after));
  }, function () {});
}

byId('changes-view-close').addEventListener('click', function () { byId('changes-view').hidden = true; });

onShow('changes', function () {
  changesLine('');
  byId('changes-view').hidden = true;
  loadChanges();
});
