// Backup: the backup line and the folder's use, back up now, the folder from the system's own
// dialog or the suggested one, the size limit, the points with their preview and restore, and
// the rollback to a sealed version. Restore and rollback are confirmed in the system's own
// dialog, which the page cannot answer.
function lines(value) { return Array.isArray(value) ? value : []; }

function say(id, value) {
  var element = byId(id);
  element.hidden = !text(value);
  setText(element, text(value));
}

function showBackup(page) {
  if (!page || typeof page !== 'object') return;
  byId('backup-card').setAttribute('data-kind', text(page.kind));
  setText(byId('backup-line'), text(page.line));
  setText(byId('backup-last'), text(page.last_text));
  setText(byId('backup-reason'), text(page.reason));
  setText(byId('backup-pruned'), text(page.pruned));
  setText(byId('backup-folder'), page.chosen === true ? 'Folder: ' + text(page.folder) : 'No backup folder chosen yet.');
  setText(byId('backup-use'), text(page.use_text));
  setText(byId('backup-tip'), text(page.tip));
  var suggested = text(page.suggested);
  var offer = page.chosen !== true && suggested !== '';
  byId('backup-suggested').hidden = !offer;
  say('backup-suggested-line', offer ? 'Suggested: ' + suggested : '');
  if (typeof page.limit_bytes === 'number' && document.activeElement !== byId('backup-limit')) {
    byId('backup-limit').value = String(Math.round(page.limit_bytes / 1073741824 * 100) / 100);
  }
  if (page.ok === false) say('backup-folder-line', text(page.error));
  var points = byId('backup-points');
  clear(points);
  var all = lines(page.points);
  byId('backup-points-none').hidden = all.length > 0;
  all.forEach(function (point) {
    if (!point || typeof point !== 'object') return;
    var li = document.createElement('li');
    var what = document.createElement('span');
    setText(what, text(point.when) + (typeof point.files === 'number' ? ', ' + point.files + ' files' : ''));
    li.appendChild(what);
    if (text(point.problem)) {
      var problem = document.createElement('span');
      problem.className = 'problem';
      setText(problem, text(point.problem));
      li.appendChild(problem);
    }
    var name = text(point.name);
    li.appendChild(button('See what it changes', function () { preview(name); }));
    li.appendChild(button('Restore', function () { restore(name); }));
    points.appendChild(li);
  });
}

function button(label, run) {
  var b = document.createElement('button');
  b.type = 'button';
  b.className = 'plain';
  setText(b, label);
  b.addEventListener('click', run);
  return b;
}

function loadBackup() {
  return bridge('backup_info').then(showBackup, function () {});
}

function preview(name) {
  bridge('restore_preview', [name]).then(function (answer) {
    var box = byId('backup-preview');
    box.hidden = false;
    var list = byId('backup-preview-lines');
    clear(list);
    if (!answer || answer.ok !== true) {
      setText(byId('backup-preview-title'), 'No preview');
      item(list, text(answer && answer.error));
      return;
    }
    var p = answer.preview && typeof answer.preview === 'object' ? answer.preview : {};
    setText(byId('backup-preview-title'), 'Restoring the point of ' + text(p.when));
    lines(p.added).forEach(function (f) { item(list, 'put back: ' + text(f && f.path)); });
    lines(p.removed).forEach(function (f) { item(list, 'taken away: ' + text(f && f.path)); });
    lines(p.changed).forEach(function (f) { item(list, 'changed back: ' + text(f && f.path)); });
    if (!list.firstChild) item(list, 'Nothing would change.');
    if (answer.status) renderStatus(answer.status);
  }, function () {});
}

function restore(name) {
  bridge('restore', [name]).then(function (answer) {
    say('backup-restore-line', answer && answer.ok === true ? 'Restored. Every change is sealed as yours.'
        : text(answer && answer.error));
    if (answer && answer.status) renderStatus(answer.status);
    return loadBackup();
  }, function () {});
}

function rollback(name) {
  bridge('rollback', [name, byId('rollback-reason').value]).then(function (answer) {
    var done = answer && answer.ok === true && answer.rolled_back && typeof answer.rolled_back === 'object';
    say('rollback-line', done ? text(answer.rolled_back.line) || 'Rolled back.' : text(answer && answer.error));
    if (answer && answer.status) renderStatus(answer.status);
    return loadVersions();
  }, function () {});
}

function loadVersions() {
  return bridge('rollback_versions').then(function (answer) {
    var list = byId('rollback-versions');
    clear(list);
    if (!answer || answer.ok !== true) {
      say('rollback-line', text(answer && answer.error));
      return;
    }
    lines(answer.versions).forEach(function (v) {
      if (!v || typeof v !== 'object') return;
      var li = document.createElement('li');
      var what = document.createElement('span');
      setText(what, text(v.id) + (v.last_good === true ? ' (the last good version)' : ''));
      li.appendChild(what);
      var verdict = document.createElement('span');
      verdict.className = v.good === true ? 'caption' : 'problem';
      setText(verdict, text(v.verdict) || text(v.problem));
      li.appendChild(verdict);
      var id = text(v.id);
      if (v.good === true) li.appendChild(button('Roll back to this version', function () { rollback(id); }));
      list.appendChild(li);
    });
  }, function () {});
}

function folderAnswer(answer) {
  say('backup-folder-line', answer && answer.ok === true ? 'Kept. The backup copy goes to ' + text(answer.settings) + '.'
      : text(answer && answer.error));
  if (answer && answer.status) renderStatus(answer.status);
  return loadBackup();
}

byId('backup-now').addEventListener('click', function () {
  var b = byId('backup-now');
  b.disabled = true;
  bridge('back_up_now').then(function (page) {
    showBackup(page);
    say('backup-done', page && page.ok === true ? 'Backed up.' : text(page && page.error));
  }, function () {}).then(function () { b.disabled = false; });
});
byId('backup-pick').addEventListener('click', function () {
  bridge('set_backup_folder', [false]).then(folderAnswer, function () {});
});
byId('backup-suggested').addEventListener('click', function () {
  bridge('set_backup_folder', [true]).then(folderAnswer, function () {});
});
byId('backup-limit-save').addEventListener('click', function () {
  bridge('set_backup_limit', [byId('backup-limit').value]).then(function (answer) {
    say('backup-folder-line', answer && answer.ok === true ? 'Kept.' : text(answer && answer.error));
    return loadBackup();
  }, function () {});
});

onShow('backup', function () {
  loadBackup();
  loadVersions();
});
