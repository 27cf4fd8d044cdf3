// A person at the real window, for the whole-program run of the first-run tour: from step 1 to
// Finish with the tour's own buttons, the names typed in, the suggested backup folder kept and
// start at sign-in ticked. At step 4 it changes the practice file, waits for the tour to say the
// light is red and why, approves and goes on. Once the last card shows Finish's line for start at
// sign-in, it opens Home, then presses Settings' Light theme: the one sign the test reads from
// outside that the page showed all of it. A step that does not come within its minute ends the
// drive with the Automatic theme instead.
var LIMIT = 90000;
var RED = 'changed, and you have not approved it: practice/practice_note.txt';
var NOT_HERE = 'Starting this app when your computer starts is not available on this system, so nothing was changed.';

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
function card(step) { return byId('firstrun').hidden ? null : byId('firstrun').querySelector('[data-step="' + step + '"]'); }
// The step's button with this label, once it is there and can be pressed.
function press(step, label) {
  return until(function () {
    var shown = card(step);
    if (!shown) return null;
    return Array.prototype.find.call(shown.querySelectorAll('button'), function (b) {
      return b.textContent === label && !b.disabled;
    });
  }).then(function (found) { found.click(); });
}
function said(step) {
  var line = card(step) && card(step).querySelector('.tour-said');
  return line && !line.hidden ? line.textContent : '';
}
function type(id, value) {
  var field = byId(id);
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

press(1, 'Start').then(function () {
  return until(function () { return card(2) && byId('tour-person'); });
}).then(function () {
  type('tour-person', 'Ana');
  type('tour-agent', 'Bo');
  return press(2, 'Build my memory folder');
}).then(function () {
  // The button comes alive once every line of the checklist is true, the light green among them.
  return press(3, 'Next: see it turn red');
}).then(function () {
  return press(4, 'Change the practice file');
}).then(function () {
  return until(function () {
    var light = card(4).querySelector('.tour-light');
    return said(4).indexOf('The practice file changed without your OK') === 0 &&
        light.textContent.indexOf(RED) >= 0;
  });
}).then(function () {
  return press(4, 'I Approve');
}).then(function () {
  return until(function () { return said(4).indexOf('Approved.') === 0; });
}).then(function () {
  return press(4, 'Next');
}).then(function () {
  return until(function () { return card(5) && byId('tour-sign-in'); });
}).then(function () {
  byId('tour-sign-in').checked = true;
  return press(5, 'Finish');
}).then(function () {
  return until(function () {
    var last = card('finished');
    return last && Array.prototype.some.call(last.querySelectorAll('p'), function (p) {
      return p.textContent === NOT_HERE;
    });
  });
}).then(function () {
  return press('finished', 'Open Home');
}).then(function () {
  return until(function () { return !byId('place-home').hidden; });
}).then(function () {
  document.querySelector('nav button[data-place="settings"]').click();
  return until(function () { return document.querySelector('button[data-theme-choice="light"]'); });
}).then(function (light) {
  light.click();
}).catch(function () {
  // Given up: the other theme, so the test stops waiting at once.
  document.querySelector('button[data-theme-choice="auto"]').click();
});
