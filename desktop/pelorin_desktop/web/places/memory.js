// Memory: everything the agent remembers, whether that is the whole story, the facts waiting
// for the person with confirm, drop and decline, Correct and Remove on each fact (each sent
// with the digest of the bytes the page showed), and the outside read note's clears with the
// person's two answers.
function memoryLine(value) { setText(byId('memory-line'), value); }

function part(tag, className, value) {
  var element = document.createElement(tag);
  if (className) element.className = className;
  if (value != null) setText(element, value);
  return element;
}

function button(label, plain, run) {
  var b = part('button', plain ? 'plain' : 'main', label);
  b.type = 'button';
  b.addEventListener('click', run);
  return b;
}

// A writing action: its sentence on a refusal, else the light after it and the page again.
function memoryAct(op, args, done) {
  return bridge(op, args).then(function (answer) {
    if (!answer || answer.ok !== true) { memoryLine(text(answer && answer.error) || 'Nothing was changed.'); return; }
    memoryLine(done);
    if (answer.status && typeof answer.status === 'object') renderStatus(answer.status);
    loadMemory();
  }, function () {});
}

function whoLine(card) {
  var parts = [];
  if (text(card.author)) parts.push('written by ' + text(card.author) + ', ' + text(card.created));
  if (text(card.changed_by)) parts.push('last changed by ' + text(card.changed_by) + ', ' + text(card.changed));
  if (card.sealed !== true) parts.push('not sealed yet');
  var line = parts.join('; ');
  return line ? line.charAt(0).toUpperCase() + line.slice(1) + '.' : '';
}

function cardText(card) {
  return card.text == null ? 'Not plain text, so it cannot be shown exactly.' : text(card.text);
}

function pendingCard(card) {
  var box = part('div', 'memory-fact');
  box.appendChild(part('h4', '', text(card.subject) || text(card.path)));
  box.appendChild(part('div', 'memory-path', text(card.path)));
  var decline = card.decline && typeof card.decline === 'object' ? card.decline : {};
  if (decline.state === 'declined') box.appendChild(part('p', 'caption', 'You declined it for now (' + text(decline.reason) + '), until ' + text(decline.until) + '.'));
  else if (decline.state === 'ran out') box.appendChild(part('p', 'caption', 'Your decline ran out on ' + text(decline.until) + '; it waits for you again.'));
  box.appendChild(part('pre', 'memory-text', cardText(card)));
  var path = text(card.path);
  var seen = text(card.sha256);
  var reason = part('input', 'memory-reason');
  reason.type = 'text';
  reason.placeholder = 'Why decline it for now';
  reason.setAttribute('aria-label', 'Why decline ' + path);
  var row = part('div', 'row');
  row.appendChild(button('Confirm', false, function () { memoryAct('confirm_fact', [path, seen], 'Confirmed: ' + path + '.'); }));
  row.appendChild(button('Drop', true, function () { memoryAct('drop_fact', [path, seen], 'Dropped: ' + path + '.'); }));
  row.appendChild(reason);
  row.appendChild(button('Decline', true, function () { memoryAct('decline_fact', [path, seen, reason.value], 'Declined for now: ' + path + '.'); }));
  box.appendChild(row);
  return box;
}

function factCard(card) {
  var box = part('div', 'memory-fact');
  box.appendChild(part('h4', '', text(card.subject) || text(card.path)));
  box.appendChild(part('div', 'memory-path', text(card.path)));
  var who = whoLine(card);
  if (who) box.appendChild(part('p', 'caption', who));
  if (text(card.supersedes)) box.appendChild(part('p', 'caption', 'Replaces ' + text(card.supersedes) + '.'));
  var shown = part('pre', 'memory-text', cardText(card));
  box.appendChild(shown);
  var path = text(card.path);
  var seen = text(card.sha256);
  var edit = part('textarea', 'memory-edit');
  edit.hidden = true;
  edit.setAttribute('aria-label', 'The corrected fact');
  box.appendChild(edit);
  var row = part('div', 'row');
  var save = button('Save the correction', false, function () { memoryAct('correct_fact', [path, edit.value, seen], 'Corrected: ' + path + '.'); });
  save.hidden = true;
  var sure = button('Yes, remove it', false, function () { memoryAct('remove_fact', [path, seen], 'Removed: ' + path + '. Its last sealed copy is kept.'); });
  sure.hidden = true;
  var correct = button('Correct', true, function () {
    edit.value = card.text == null ? '' : text(card.text);
    edit.hidden = false;
    save.hidden = false;
    shown.hidden = true;
  });
  var remove = button('Remove', true, function () { sure.hidden = false; });
  if (card.text == null) correct.disabled = true;
  row.appendChild(correct);
  row.appendChild(save);
  row.appendChild(remove);
  row.appendChild(sure);
  box.appendChild(row);
  return box;
}

function fileItem(list, card, extra) {
  var li = document.createElement('li');
  li.appendChild(part('div', 'memory-path', text(card.path)));
  if (extra) li.appendChild(part('div', 'caption', extra));
  list.appendChild(li);
}

// How much of the outside reads log the page showed when it last drew the kept-working note.
var keptUpto = null;
byId('memory-looked').addEventListener('click', function () {
  memoryAct('seen_kept_working', [keptUpto], 'Noted that you looked.');
});

function showClears(view) {
  setText(byId('memory-clears-line'), text(view.clears_line));
  var kept = view.kept_working && typeof view.kept_working === 'object' ? view.kept_working : null;
  byId('memory-kept').hidden = kept === null;
  if (kept) {
    var sessions = Array.isArray(kept.sessions) ? kept.sessions.map(text).join(', ') : text(kept.session);
    setText(byId('memory-kept-line'), 'After the note was cleared on ' + text(kept.when) + ', a session kept working: ' + sessions + '. Look at the facts added since, correct or remove any that are wrong, then press I have looked.');
    keptUpto = kept.upto;
  }
  var holding = byId('memory-holding');
  clear(holding);
  var sessions = Array.isArray(view.holding) ? view.holding : [];
  byId('memory-holding-title').hidden = sessions.length === 0;
  sessions.forEach(function (s) {
    if (!s || typeof s !== 'object') return;
    var li = document.createElement('li');
    var tools = Array.isArray(s.tools) ? s.tools.map(text).join(', ') : '';
    li.appendChild(part('div', 'memory-path', text(s.session)));
    li.appendChild(part('div', 'caption', (text(s.when) ? 'since ' + text(s.when) : 'since an unknown time') + (tools ? ', after ' + tools : '')));
    var session = text(s.session);
    li.appendChild(button('This session has ended', true, function () { memoryAct('session_ended', [session], 'Noted that session ' + session + ' has ended.'); }));
    holding.appendChild(li);
  });
  byId('memory-holding-problem').hidden = view.holding_problem == null;
  setText(byId('memory-holding-problem'), text(view.holding_problem));
  byId('memory-declines-problem').hidden = view.declines_problem == null;
  setText(byId('memory-declines-problem'), text(view.declines_problem));
}

function showMemory(view) {
  setText(byId('memory-complete'), view.complete === true ? text(view.complete_line) : 'This page may not be everything your agent remembers:');
  var why = byId('memory-why');
  clear(why);
  (Array.isArray(view.why_not) ? view.why_not : []).forEach(function (reason) { item(why, text(reason)); });

  var facts = Array.isArray(view.facts) ? view.facts : [];
  var pending = byId('memory-pending');
  var live = byId('memory-facts');
  clear(pending);
  clear(live);
  var waiting = 0;
  facts.forEach(function (card) {
    if (!card || typeof card !== 'object') return;
    if (card.pending === true) { waiting++; pending.appendChild(pendingCard(card)); } else live.appendChild(factCard(card));
  });
  byId('memory-pending-card').hidden = waiting === 0;
  byId('memory-no-facts').hidden = live.children.length > 0;

  var index = view.index && typeof view.index === 'object' ? view.index : null;
  byId('memory-no-index').hidden = index !== null;
  setText(byId('memory-index'), index ? cardText(index) : '');

  var others = byId('memory-others');
  clear(others);
  (Array.isArray(view.others) ? view.others : []).forEach(function (card) { if (card && typeof card === 'object') fileItem(others, card, whoLine(card)); });
  var removed = byId('memory-removed');
  clear(removed);
  var gone = Array.isArray(view.removed) ? view.removed : [];
  gone.forEach(function (card) { if (card && typeof card === 'object') fileItem(removed, card, text(card.last) ? 'last sealed ' + text(card.last) : ''); });
  byId('memory-no-removed').hidden = gone.length > 0;
  showClears(view);
}

function loadMemory() {
  return bridge('memory').then(function (view) {
    if (!view || view.ok !== true) { setText(byId('memory-complete'), text(view && view.error)); return; }
    showMemory(view);
  }, function () {});
}

onShow('memory', function () {
  memoryLine('');
  loadMemory();
});
