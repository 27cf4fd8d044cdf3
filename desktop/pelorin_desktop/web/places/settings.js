// Settings: the theme's three choices, and the line saying which is kept.
function showTheme(choice) { setText(byId('theme-line'), choice ? 'Theme: ' + choice : ''); }
onShow('settings', function () { loadTheme().then(showTheme); });
Array.prototype.forEach.call(document.querySelectorAll('button[data-theme-choice]'), function (b) {
  b.addEventListener('click', function () {
    bridge('set_theme', [b.getAttribute('data-theme-choice')]).then(function (answer) {
      if (answer && answer.ok === true) { applyTheme(text(answer.choice)); showTheme(text(answer.choice)); }
      else setText(byId('theme-line'), text(answer && answer.error));
    }, function () {});
  });
});
