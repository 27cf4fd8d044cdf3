// Wake: the agent's status, heartbeat and where it picks up, read each time the place is shown.
function loadWake() {
  return bridge('wake').then(function (record) {
    var status = record && record.status ? record.status : {};
    setText(byId('wake-status'), text(status.line));
    var beat = record && record.heartbeat ? record.heartbeat : {};
    setText(byId('wake-heartbeat'), beat.found === true ? text(beat.text) + ' (' + text(beat.age) + ')' : 'No heartbeat yet.');
    var resume = record && record.resume ? record.resume : {};
    setText(byId('wake-resume'), resume.found === true ? text(resume.text) : 'Nothing to pick up yet.');
    var list = byId('wake-health');
    clear(list);
    (record && Array.isArray(record.health) ? record.health : []).forEach(function (h) { item(list, text(h && h.line)); });
  }, function () {});
}
onShow('wake', loadWake);
