// Wake: the status with when it was checked, the newest heartbeat with its age, the backup's
// line, the top of RESUME.md and the health section, read each time the place is shown.
var WAKE_STATES = ['green', 'amber', 'red', 'grey'];
var CHOICE_WORDS = 'needs your choice: resolve it, or retire it';

function part(record, name) {
  return record && record[name] && typeof record[name] === 'object' ? record[name] : {};
}
function wakeCaption(id, value) {
  var line = byId(id);
  setText(line, value);
  line.hidden = !value;
}

function healthItem(list, health) {
  var li = document.createElement('li');
  var choice = health.choice === true;
  if (choice) li.className = 'choice';
  var words = document.createElement('span');
  setText(words, (choice ? 'This ' + CHOICE_WORDS + ': ' : '') + text(health.line));
  li.appendChild(words);
  var age = text(health.age);
  if (age) {
    var since = document.createElement('span');
    since.className = 'wake-age';
    setText(since, ' (' + (choice ? age : 'since ' + age) + ')');
    li.appendChild(since);
  }
  list.appendChild(li);
}

function loadWake() {
  return bridge('wake').then(function (record) {
    var status = part(record, 'status');
    var state = WAKE_STATES.indexOf(status.state) >= 0 ? status.state : 'grey';
    byId('wake-status-card').setAttribute('data-state', state);
    setText(byId('wake-status'), text(status.line));
    wakeCaption('wake-checked', text(status.age));

    // Without an entry the text says why there is none.
    var beat = part(record, 'heartbeat');
    setText(byId('wake-heartbeat'), text(beat.text) || (beat.found === true ? '' : 'No heartbeat entry yet.'));
    wakeCaption('wake-heartbeat-age', beat.found === true && text(beat.age) ? 'Written ' + text(beat.age) : '');

    var backup = part(record, 'backup');
    byId('wake-backup-card').hidden = !text(backup.line);
    setText(byId('wake-backup'), text(backup.line));
    wakeCaption('wake-backup-last', text(backup.last_ok) ? 'Last good backup: ' + text(backup.last_ok) : '');

    var resume = part(record, 'resume');
    setText(byId('wake-resume'), text(resume.text) || (resume.found === true ? '' : 'Nothing to pick up yet.'));

    var list = byId('wake-health');
    clear(list);
    var items = record && Array.isArray(record.health) ? record.health : [];
    items.forEach(function (h) { if (h && typeof h === 'object') healthItem(list, h); });
    byId('wake-health-none').hidden = items.length > 0;
  }, function () {});
}
onShow('wake', loadWake);
