// Help: the tour shown again, the report for support copied to the clipboard, and the licence
// and contact links, which open the site in the person's browser.
function helpLine(id, value) {
  var line = byId(id);
  setText(line, value);
  line.hidden = !value;
}
byId('tour-replay').addEventListener('click', function () {
  helpLine('tour-replay-line', '');
  bridge('tour_replay').then(function (answer) {
    if (!answer || answer.ok !== true) return helpLine('tour-replay-line', text(answer && answer.error));
    tourOn = true;
    return lookForTour();
  }, function () {});
});
byId('support-copy').addEventListener('click', function () {
  bridge('copy_support_report').then(function (answer) {
    if (answer && answer.ok === true) {
      var lines = typeof answer.lines === 'number' ? answer.lines : 0;
      helpLine('support-line', 'Copied: ' + lines + (lines === 1 ? ' line' : ' lines') + '. Paste it into your message to support.');
    } else {
      helpLine('support-line', text(answer && answer.error));
    }
  }, function () {});
});
byId('license').addEventListener('click', function () {
  bridge('open_license').then(function (a) { setText(byId('site-line'), a && a.ok === true ? '' : text(a && a.error)); }, function () {});
});
byId('contact').addEventListener('click', function () {
  bridge('open_contact').then(function (a) { setText(byId('site-line'), a && a.ok === true ? '' : text(a && a.error)); }, function () {});
});
