// Help: the licence and contact links, which open the site in the person's browser.
byId('license').addEventListener('click', function () {
  bridge('open_license').then(function (a) { setText(byId('site-line'), a && a.ok === true ? '' : text(a && a.error)); }, function () {});
});
byId('contact').addEventListener('click', function () {
  bridge('open_contact').then(function (a) { setText(byId('site-line'), a && a.ok === true ? '' : text(a && a.error)); }, function () {});
});
