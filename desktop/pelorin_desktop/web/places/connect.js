// Connect: the agent tools with Connect and Disconnect (and the hooks block, shown before it is
// added), Repair the trace, the AI apps whose configuration gets the door's entry after a look
// and a yes, and the record's setup. Every value from a record goes in as text.
function listOf(element, values) {
  clear(element);
  if (Array.isArray(values)) values.forEach(function (value) { item(element, text(value)); });
}
function sentence(answer) {
  if (!answer || typeof answer !== 'object') return '';
  return answer.ok === true ? text(answer.line) : text(answer.error);
}
function span(className, value) {
  var s = document.createElement('span');
  s.className = className;
  setText(s, value);
  return s;
}
function button(label, run) {
  var b = document.createElement('button');
  b.type = 'button';
  b.className = 'plain';
  setText(b, label);
  b.addEventListener('click', run);
  return b;
}
function project() { return byId('connect-project').value; }

// ---- agent tools ----
var asked = null;  // the tool whose hooks block is shown, with the fingerprint to hand back
function toolDone(answer) {
  setText(byId('connect-said'), sentence(answer));
  listOf(byId('connect-lines'), answer && answer.lines);
  if (answer && answer.status) renderStatus(answer.status);
  return loadTools();
}
function connectTool(id) {
  asked = null;
  byId('connect-hooks').hidden = true;
  bridge('connect', [id, project() || null]).then(function (answer) {
    if (answer && answer.needs_hooks_key === true) {
      asked = { id: id, project: project() || null, seen: text(answer.seen) };
      setText(byId('connect-hooks-error'), text(answer.error));
      // The block as it would be written: JSON, shown as text.
      var block = answer.block;
      setText(byId('connect-hooks-block'), typeof block === 'string' ? block : JSON.stringify(block, null, 2) || '');
      byId('connect-hooks').hidden = false;
      setText(byId('connect-said'), '');
      return null;
    }
    return toolDone(answer);
  }, function () {});
}
function showTools(info) {
  if (!info || typeof info !== 'object') return;
  setText(byId('connect-line'), text(info.line));
  setText(byId('connect-agent'), text(info.agent) ? 'Agent: ' + text(info.agent) : '');
  if (info.ok !== true || info.error) setText(byId('connect-said'), text(info.error));
  var list = byId('connect-tools');
  clear(list);
  (Array.isArray(info.tools) ? info.tools : []).forEach(function (tool) {
    if (!tool || typeof tool !== 'object') return;
    var id = text(tool.id);
    var li = document.createElement('li');
    li.appendChild(span('name', text(tool.name) || id));
    li.appendChild(span('caption', tool.connected === true ? 'Connected' : (tool.found === true ? 'Found' : 'Not found')));
    if (tool.connected === true) {
      li.appendChild(button('Disconnect', function () {
        bridge('disconnect', [id]).then(toolDone, function () {});
      }));
    } else {
      li.appendChild(button('Connect', function () { connectTool(id); }));
    }
    list.appendChild(li);
  });
}
function loadTools() { return bridge('connect_info', [project() || null]).then(showTools, function () {}); }
byId('connect-look').addEventListener('click', loadTools);
byId('connect-hooks-yes').addEventListener('click', function () {
  if (!asked) return;
  var was = asked;
  asked = null;
  byId('connect-hooks').hidden = true;
  bridge('connect', [was.id, was.project, true, was.seen]).then(toolDone, function () {});
});
byId('connect-hooks-no').addEventListener('click', function () {
  asked = null;
  byId('connect-hooks').hidden = true;
});
byId('connect-repair').addEventListener('click', function () {
  bridge('repair_trace').then(toolDone, function () {});
});

// ---- AI apps ----
var look = null;  // what the yes brings back: the kind, the app, its project and store, and the token
function store() { return byId('door-store').value || null; }
function showLook(title, answer, kind, app, target) {
  var lines = [];
  if (answer && typeof answer === 'object') {
    if (answer.ok !== true && text(answer.error)) lines.push(text(answer.error));
    if (Array.isArray(answer.lines)) answer.lines.forEach(function (line) { lines.push(text(line)); });
  }
  setText(byId('door-look-title'), title);
  setText(byId('door-look-lines'), lines.join('\n'));
  byId('door-look').hidden = false;
  var token = answer && typeof answer.token === 'string' ? answer.token : '';
  look = token ? { kind: kind, app: app, project: target.project, store: target.store, token: token } : null;
  var yes = byId('door-yes');
  yes.hidden = !look;
  setText(yes, kind === 'undo' ? 'Yes, put it back' : 'Yes, write it');
}
function doorLook(app, name, kind) {
  var op = kind === 'undo' ? 'door_undo' : 'door_connect';
  var target = { project: project() || null, store: store() };
  var args = kind === 'undo' ? [app, target.project, false] : [app, target.project, target.store, false];
  bridge(op, args).then(function (answer) {
    showLook((kind === 'undo' ? 'Undo for ' : 'Connect ') + name, answer, kind, app, target);
  }, function () {});
}
function showApps(info) {
  if (!info || typeof info !== 'object') return;
  setText(byId('door-error'), info.ok === true ? '' : text(info.error));
  if (!byId('door-store').value) byId('door-store').value = text(info.store);
  var list = byId('door-apps');
  clear(list);
  (Array.isArray(info.apps) ? info.apps : []).forEach(function (app) {
    if (!app || typeof app !== 'object') return;
    var id = text(app.id);
    var name = text(app.name) || id;
    var li = document.createElement('li');
    li.appendChild(span('name', name));
    li.appendChild(button(app.writes === true ? 'Look at the change' : 'Show what to paste', function () {
      doorLook(id, name, 'connect');
    }));
    if (app.writes === true) li.appendChild(button('Undo', function () { doorLook(id, name, 'undo'); }));
    if (app.needs_project === true) li.appendChild(span('caption', 'needs the project folder above'));
    list.appendChild(li);
  });
}
byId('door-yes').addEventListener('click', function () {
  if (!look) return;
  var was = look;
  look = null;
  byId('door-yes').hidden = true;
  var op = was.kind === 'undo' ? 'door_undo' : 'door_connect';
  var args = was.kind === 'undo' ? [was.app, was.project, true, was.token]
    : [was.app, was.project, was.store, true, was.token];
  bridge(op, args).then(function (answer) {
    showLook(was.kind === 'undo' ? 'Undo' : 'Connect', answer, 'done', was.app, was);
  }, function () {});
});
byId('door-close').addEventListener('click', function () {
  look = null;
  byId('door-look').hidden = true;
});

// ---- setup ----
function setupDone(answer) {
  setText(byId('setup-said'), answer && answer.ok === true ? 'The record is set up.' : text(answer && answer.error));
  listOf(byId('setup-lines'), answer && answer.lines);
  byId('setup-wipe').hidden = !(answer && answer.wipe === true);
  if (answer && answer.status) renderStatus(answer.status);
  if (answer && answer.ok === true) loadTools();
}
byId('setup-go').addEventListener('click', function () {
  bridge('setup', [byId('setup-person').value, byId('setup-agent').value, byId('setup-backup').value || null])
    .then(setupDone, function () {});
});
byId('setup-again').addEventListener('click', function () {
  bridge('start_again', [byId('setup-wipe-reason').value]).then(setupDone, function () {});
});

onShow('connect', function () {
  loadTools();
  bridge('door_info').then(showApps, function () {});
});
