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

// Settings: the Witness card. Every value from the card's record goes in as text; the four
// fields are the saved settings, or empty with a suggested key file.
function lines(list, values) {
  clear(list);
  if (Array.isArray(values)) values.forEach(function (value) { item(list, text(value)); });
}
function said(answer) {
  if (!answer || typeof answer !== 'object') return '';
  var parts = [answer.ok === true ? text(answer.line) : text(answer.error)];
  if (answer.ok === true && answer.weekly_pin) parts.push(text(answer.weekly_pin));
  return parts.filter(function (part) { return part !== ''; }).join('\n');
}
function showWitness(card) {
  if (!card || typeof card !== 'object') return;
  var problem = byId('witness-error');
  problem.hidden = card.ok === true;
  setText(problem, card.ok === true ? '' : text(card.error));
  setText(byId('witness-namespace'), text(card.namespace) ? 'Pinned under: ' + text(card.namespace) : '');
  var ok = card.ok === true;
  byId('witness-own').hidden = !ok;
  var switchShown = ok && card.switch === true;
  byId('witness-switch').hidden = !switchShown;
  byId('witness-switch-on').checked = switchShown && card.switch_on === true;
  setText(byId('witness-switch-where'), switchShown ? text(card.switch_where) : '');
  var off = byId('witness-turned-off');
  off.hidden = !(switchShown && text(card.turned_off_line));
  setText(off, switchShown ? text(card.turned_off_line) : '');
  byId('witness-save-copy').hidden = !(switchShown && card.save_copy === true);
  setText(byId('witness-save-copy-line'), switchShown ? text(card.save_copy_line) : '');
  if (ok) {
    byId('witness-url').value = text(card.url);
    byId('witness-client').value = text(card.client);
    byId('witness-key').value = text(card.key);
    byId('witness-key-id').value = text(card.witness_key_id);
  }
  var service = byId('witness-service');
  service.hidden = !(ok && text(card.service));
  setText(service, ok && text(card.service) ? 'Pins go through the key service at ' + text(card.service) : '');
  setText(byId('witness-last-pinned'), ok && card.set_up === true ? text(card.last_pinned) : '');
  setText(byId('witness-undone'), ok && card.set_up === true ? text(card.undone) : '');
  lines(byId('witness-pins-left'), ok ? card.pins_left : null);
  lines(byId('witness-auto-lines'), ok ? card.auto_lines : null);
}
function loadWitness() { return bridge('witness_info').then(showWitness, function () {}); }
// An action's sentence, then the card read again and the light as the action left it.
function witnessAction(op, args) {
  return bridge(op, args).then(function (answer) {
    setText(byId('witness-line'), said(answer));
    if (answer && answer.status) renderStatus(answer.status);
    return loadWitness();
  }, function () {});
}
onShow('settings', loadWitness);
byId('witness-save').addEventListener('click', function () {
  witnessAction('save_witness', [byId('witness-url').value, byId('witness-client').value, byId('witness-key').value,
    byId('witness-key-id').value]);
});
byId('witness-make-key').addEventListener('click', function () {
  setText(byId('witness-line'), 'Making the key…');
  witnessAction('make_witness_key', [byId('witness-client').value, byId('witness-key').value]);
});
byId('witness-switch-on').addEventListener('change', function () {
  setText(byId('witness-line'), '');
  witnessAction('witness_switch', [byId('witness-switch-on').checked === true]);
});
byId('witness-copy-saved').addEventListener('click', function () { witnessAction('witness_copy_saved'); });
byId('witness-open-folder').addEventListener('click', function () {
  bridge('open_key_folder').then(function (answer) { setText(byId('witness-line'), said(answer)); }, function () {});
});

// Settings: the Account, offered only when the account page says so. The password and the code
// are taken from their fields for the one call and the fields are emptied at once; nothing of
// them is kept by the page.
function showAccount(view) {
  if (!view || typeof view !== 'object') return;
  var message = text(view.message) || (view.ok === false ? text(view.error) || text(view.line) : '');
  var problem = text(view.problem);
  setText(byId('account-message'), [message, problem].filter(function (part) { return part !== ''; }).join('\n'));
  setText(byId('account-none'), text(view.none));
  var asking = text(view.ask);
  var signedIn = view.signed_in === true;
  byId('account-signin').hidden = signedIn || asking !== '' || text(view.none) !== '';
  byId('account-create').hidden = view.create !== true;
  if (typeof view.email === 'string' && !signedIn) byId('account-email').value = view.email;
  byId('account-ask').hidden = asking === '';
  setText(byId('account-ask-line'), text(view.ask_line));
  setText(byId('account-switch-code'), text(view.switch_line));
  byId('account-switch-code').hidden = text(view.switch_line) === '';
  byId('account-in').hidden = !signedIn;
  setText(byId('account-signed-in-as'), text(view.signed_in_as));
  setText(byId('account-two-step'), text(view.two_step));
  setText(byId('account-nudge'), [text(view.nudge), text(view.nudge_where)].filter(function (p) { return p; }).join(' '));
  lines(byId('account-pins-left'), view.pins_left);
  lines(byId('account-purchases'), view.purchases);
  setText(byId('account-lines'), [text(view.bound_line), text(view.none_left)].filter(function (p) { return p; }).join(' '));
  if (typeof view.pack_line === 'string') setText(byId('account-pack-line'), view.pack_line);
  setText(byId('account-kept'), text(view.kept));
}
// A pack key's answer says its line; the account's view is read again after it.
function packSaid(answer) {
  setText(byId('account-pack-line'), answer && typeof answer === 'object' ? text(answer.line) || text(answer.error) : '');
}
function loadAccount() {
  return bridge('account_available').then(function (answer) {
    var shown = answer && answer.show === true;
    byId('account-card').hidden = !shown;
    if (shown) return bridge('account_info').then(showAccount, function () {});
    return null;
  }, function () {});
}
onShow('settings', loadAccount);
byId('account-signin-go').addEventListener('click', function () {
  var password = byId('account-password').value;
  byId('account-password').value = '';
  bridge('account_sign_in', [byId('account-email').value, password]).then(showAccount, function () {});
});
byId('account-code-go').addEventListener('click', function () {
  var code = byId('account-code').value;
  byId('account-code').value = '';
  bridge('account_code', [code]).then(showAccount, function () {});
});
byId('account-switch-code').addEventListener('click', function () {
  bridge('account_switch_code').then(showAccount, function () {});
});
byId('account-cancel').addEventListener('click', function () { bridge('account_cancel').then(showAccount, function () {}); });
byId('account-signout').addEventListener('click', function () { bridge('account_sign_out').then(showAccount, function () {}); });
byId('account-create').addEventListener('click', function () {
  bridge('account_create').then(function (answer) {
    setText(byId('account-message'), answer && answer.ok === true ? '' : text(answer && answer.error));
  }, function () {});
});
byId('account-add-pack-key').addEventListener('click', function () { bridge('account_add_pack_key').then(packSaid, function () {}); });
byId('account-remove-pack-key').addEventListener('click', function () {
  bridge('account_remove_pack_key').then(packSaid, function () {});
});
byId('account-show-pins').addEventListener('click', function () {
  bridge('account_pins').then(function (answer) {
    var list = byId('account-pins');
    clear(list);
    if (!answer || typeof answer !== 'object') return;
    if (answer.ok !== true) { item(list, text(answer.line) || text(answer.error)); return; }
    (Array.isArray(answer.rows) ? answer.rows : []).forEach(function (row) { item(list, text(row && row.line)); });
    if (text(answer.summary)) item(list, text(answer.summary));
    if (text(answer.damaged)) item(list, text(answer.damaged));
  }, function () {});
});

// Settings: old versions, the one choice and the card's lines.
function showOldVersions(card) {
  if (!card || typeof card !== 'object') return;
  if (card.ok === false && !('forever' in card)) { setText(byId('old-versions-said'), text(card.error)); return; }
  setText(byId('old-versions-title'), text(card.title) || 'Old versions');
  setText(byId('old-versions-toggle'), text(card.toggle) || 'Keep old versions forever');
  byId('old-versions-forever').checked = card.forever === true;
  setText(byId('old-versions-from'), text(card.from) ? 'The choice in force comes from ' + text(card.from) + '.' : '');
  setText(byId('old-versions-default'), card.forever === true ? text(card.forever_line) : text(card.default_line));
  setText(byId('old-versions-kept'), text(card.kept_line));
  setText(byId('old-versions-disk'), text(card.disk_line));
  setText(byId('old-versions-local'), text(card.local_line));
  setText(byId('old-versions-account'), text(card.account_line));
  setText(byId('old-versions-notice'), text(card.notice) ? (text(card.notice_at) ? text(card.notice_at) + ': ' : '') + text(card.notice) : '');
}
onShow('settings', function () { bridge('old_versions').then(showOldVersions, function () {}); });
byId('old-versions-forever').addEventListener('change', function () {
  bridge('set_old_versions', [byId('old-versions-forever').checked === true]).then(function (answer) {
    setText(byId('old-versions-said'), answer && answer.ok === true ? text(answer.line) : text(answer && answer.error));
    if (answer && answer.ok === true) showOldVersions(answer);
    else bridge('old_versions').then(showOldVersions, function () {});
  }, function () {});
});

// Settings: the daily all clear and the start at sign-in, each a switch with its line. A start
// at sign-in the system cannot say (null) leaves its switch off and disabled.
function showAllClear(answer) {
  if (!answer || typeof answer !== 'object') return;
  if (typeof answer.on === 'boolean') byId('all-clear-on').checked = answer.on;
  setText(byId('all-clear-line'), answer.ok === false ? text(answer.error) : text(answer.line));
}
function showSignIn(answer) {
  if (!answer || typeof answer !== 'object') return;
  var box = byId('sign-in-on');
  box.disabled = answer.on !== true && answer.on !== false;
  box.checked = answer.on === true;
  if ('line' in answer || 'error' in answer) setText(byId('sign-in-line'), text(answer.line) || text(answer.error));
  else if (box.disabled) setText(byId('sign-in-line'), 'This computer does not say whether Pelorin starts at sign-in.');
}
onShow('settings', function () {
  bridge('all_clear').then(showAllClear, function () {});
  bridge('start_at_sign_in').then(showSignIn, function () {});
});
byId('all-clear-on').addEventListener('change', function () {
  bridge('set_all_clear', [byId('all-clear-on').checked === true]).then(function (answer) {
    showAllClear(answer);
    if (answer && answer.ok === false) bridge('all_clear').then(function (now) { if (now) byId('all-clear-on').checked = now.on === true; }, function () {});
  }, function () {});
});
byId('sign-in-on').addEventListener('change', function () {
  bridge('set_start_at_sign_in', [byId('sign-in-on').checked === true]).then(showSignIn, function () {});
});
