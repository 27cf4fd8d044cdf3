// A person at the real window, for the whole-program run of I Approve: it opens I Approve until
// rules/rules.json is listed there, approves it with the page's own button, goes Home, and once
// Home shows the light green it presses Settings' Light theme, the one sign the test reads from
// outside that the page showed all of it. Only the page's own buttons are pressed; a step that
// does not come within its minute ends the drive with the Automatic theme instead.
var LIMIT = 90000;
var WANTED = 'rules/rules.json';

function until(holds) {
  var start = Date.now();
  return new Promise(function (resolve, reject) {
    (function look() {
      var found = null;
      try { found = holds(); } catch (e) { found = null; }
      if (found) return resolve(found);
      if (Date.now() - start > LIMIT) return reject(new Error('gave up'));
      window.setTimeout(look, 100);
    })();
  });
}
function press(selector) {
  return until(function () { return document.querySelector(selector); }).then(function (found) { found.click(); });
}
function listed() {
  var rows = document.querySelectorAll('#changes-list li .changes-path');
  return rows.length === 1 && rows[0].textContent === WANTED && !byId('place-changes').hidden;
}

// The change is written once the light is green: I Approve is opened again until it lists it.
var opened = 0;
until(function () {
  if (listed()) return true;
  if (Date.now() - opened > 1000) {
    opened = Date.now();
    document.querySelector('nav button[data-place="changes"]').click();
  }
  return false;
}).then(function () {
  return press('#changes-approve');
}).then(function () {
  return until(function () { return byId('changes-line').textContent.indexOf('Approved: ' + WANTED + '.') === 0; });
}).then(function () {
  return press('nav button[data-place="home"]');
}).then(function () {
  return until(function () {
    return !byId('place-home').hidden && byId('status').getAttribute('data-state') === 'green';
  });
}).then(function () {
  return press('nav button[data-place="settings"]');
}).then(function () {
  return press('button[data-theme-choice="light"]');
}).catch(function () {
  // Given up: the other theme, so the test stops waiting at once.
  document.querySelector('button[data-theme-choice="auto"]').click();
});
