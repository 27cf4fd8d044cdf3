// The first-run tour in five steps, drawn into the first-run area from the tour's own records.
// Every value from a record goes in as text; every element is made here.
var area = byId('firstrun');
var TRAY_STATES = [['green', 'Green'], ['amber', 'Amber'], ['red', 'Red'], ['grey', 'Grey']];
var CHECK_EVERY = 1500;
var checking = null;
var setUp = false;

function el(tag, className, value) {
  var made = document.createElement(tag);
  if (className) made.className = className;
  if (value != null) setText(made, value);
  return made;
}
function para(value, className) { return el('p', className || '', value); }
function button(label, kind, run) {
  var made = el('button', kind || 'main', label);
  made.type = 'button';
  made.addEventListener('click', run);
  return made;
}
function field(label, value, id) {
  var wrap = el('label', 'tour-field');
  wrap.appendChild(el('span', '', label));
  var input = document.createElement('input');
  input.type = 'text';
  input.id = id;
  input.value = text(value);
  input.setAttribute('autocomplete', 'off');
  wrap.appendChild(input);
  return wrap;
}
function lineOf(answer) {
  if (!answer || typeof answer !== 'object') return '';
  return text(answer.error) || text(answer.line);
}
// A line under the step's buttons for what an answer said.
function say(box, value) { setText(box, value); box.hidden = !value; }
function listOf(lines) { return Array.isArray(lines) ? lines.map(text).filter(Boolean) : []; }

function stopChecking() {
  if (checking !== null) window.clearTimeout(checking);
  checking = null;
}

function openArea() {
  PLACES.forEach(function (name) { byId('place-' + name).hidden = true; });
  Array.prototype.forEach.call(document.querySelectorAll('nav button[data-place]'), function (b) {
    b.removeAttribute('aria-current');
  });
  area.hidden = false;
}
function closeArea() {
  stopChecking();
  tourOn = false;
  clear(area);
  area.hidden = true;
  show(shown);
}

// Draws one step: the step's number, its heading, then what the step builds into body.
function step(number, heading, build) {
  stopChecking();
  clear(area);
  openArea();
  var card = el('div', 'card tour-step');
  card.setAttribute('data-step', String(number));
  card.appendChild(el('p', 'caption', 'Step ' + number + ' of 5'));
  card.appendChild(el('h1', '', heading));
  var body = el('div', 'tour-body');
  card.appendChild(body);
  var said = el('p', 'tour-said');
  said.hidden = true;
  build(body, said);
  card.appendChild(said);
  if (setUp) {
    var leave = el('div', 'row tour-leave');
    leave.appendChild(button('Leave the tour', 'plain', function () {
      bridge('tour_end_replay').then(closeArea, closeArea);
    }));
    card.appendChild(leave);
  }
  area.appendChild(card);
  var first = card.querySelector('input, button.main');
  if (first) first.focus();
}

function stepOne() {
  step(1, 'Welcome to Pelorin', function (body, said) {
    body.appendChild(para('Pelorin keeps a sealed record of your AI agent\u2019s memory and instruction files. ' +
        'Every change is sealed as it happens, so you can always tell what changed, when, and whether you said yes.'));
    body.appendChild(para('One light tells you where things stand: green when every file matches what was sealed, ' +
        'red when something changed without your OK, grey when nothing is being checked yet.'));
    body.appendChild(para('This tour takes about a minute. It sets up your memory folder, then shows the light ' +
        'turn green and red on its own.'));
    var row = el('div', 'row');
    row.appendChild(button('Start', 'main', function () {
      bridge('tour_go', [2]).then(function (answer) {
        if (answer && answer.ok === true) return ask();
        say(said, lineOf(answer));
      }, function () {});
    }));
    body.appendChild(row);
  });
}

function stepTwo(info) {
  step(2, 'Who is this record for?', function (body, said) {
    body.appendChild(para('Pelorin makes a memory folder for your agent and seals every file in it. ' +
        'A backup copy goes to a folder of your choice, best on another disk.'));
    if (text(info.problem)) body.appendChild(para(text(info.problem), 'caption'));
    body.appendChild(field('Your name', info.person, 'tour-person'));
    body.appendChild(field('Your agent\u2019s name', info.agent, 'tour-agent'));
    body.appendChild(field('Backup folder', text(info.backup) || text(info.suggested), 'tour-backup'));
    var reason = field('Why the record starts again (it is kept with the record)', '', 'tour-reason');
    reason.hidden = true;
    body.appendChild(reason);
    if (text(info.watching_line)) body.appendChild(para(text(info.watching_line), 'caption'));
    var row = el('div', 'row');
    row.appendChild(button('Choose a folder\u2026', 'plain', function () {
      bridge('pick_folder').then(function (answer) {
        if (answer && answer.ok === true && text(answer.folder)) {
          byId('tour-backup').value = text(answer.folder);
          say(said, '');
        } else {
          say(said, lineOf(answer));
        }
      }, function () {});
    }));
    row.appendChild(button(info.set_up === true ? 'Go on' : 'Build my memory folder', 'main', function () {
      var wipe = reason.hidden ? null : byId('tour-reason').value;
      say(said, 'Building\u2026');
      bridge('tour_build', [byId('tour-person').value, byId('tour-agent').value, byId('tour-backup').value, wipe])
          .then(function (answer) {
            if (answer && answer.ok === true) {
              setUp = true;
              stepThree(listOf(answer.lines), answer.checklist);
              return;
            }
            if (answer && answer.wipe === true) reason.hidden = false;
            say(said, lineOf(answer));
          }, function () { say(said, 'The folder could not be built. Try again.'); });
    }));
    body.appendChild(row);
  });
}

function trayPictures(box) {
  box.appendChild(para('In your tray the light looks like this, so you can tell it without opening the window:'));
  var row = el('div', 'row tour-tray');
  TRAY_STATES.forEach(function (pair) {
    var figure = el('figure', 'tour-tray-picture');
    var picture = document.createElement('img');
    picture.alt = pair[1] + ' light';
    picture.width = 32;
    picture.height = 32;
    figure.appendChild(picture);
    figure.appendChild(el('figcaption', 'caption', pair[1]));
    row.appendChild(figure);
    bridge('tray_icon', [pair[0]]).then(function (answer) {
      // Only a picture carried inside the page is ever shown.
      var src = answer && answer.ok === true ? text(answer.src) : '';
      if (src.indexOf('data:image/png;base64,') === 0) picture.src = src;
      else figure.hidden = true;
    }, function () { figure.hidden = true; });
  });
  box.appendChild(row);
}

function stepThree(lines, first) {
  step(3, 'Watching starts now', function (body, said) {
    lines.forEach(function (line) { body.appendChild(para(line, 'caption')); });
    body.appendChild(para('Your memory folder is being sealed and watched. Each line turns to a tick as it ' +
        'comes true; the light turns green once all of them do.'));
    var list = el('ul', 'tour-checklist');
    body.appendChild(list);
    var light = el('p', 'tour-light');
    body.appendChild(light);
    trayPictures(body);
    var row = el('div', 'row');
    var next = button('Next: see it turn red', 'main', function () {
      stopChecking();
      bridge('tour_practice').then(function (answer) {
        if (answer && answer.ok === true) return stepFour(answer);
        say(said, lineOf(answer));
      }, function () {});
    });
    next.disabled = true;
    row.appendChild(next);
    body.appendChild(row);

    function draw(check) {
      if (!check || check.ok !== true) return;
      clear(list);
      var sealed = typeof check.sealed === 'number' ? check.sealed : 0;
      var status = check.status && typeof check.status === 'object' ? check.status : {};
      [[check.folder === true, 'Memory folder made'],
       [sealed > 0, sealed === 1 ? '1 file sealed' : sealed + ' files sealed'],
       [check.watching === true, 'Watching for changes'],
       [!!text(check.agent), text(check.agent) ? 'Agent: ' + text(check.agent) : 'Agent named'],
       [status.state === 'green', 'The light is green']].forEach(function (pair) {
        var li = el('li', pair[0] ? 'done' : 'waiting', (pair[0] ? '\u2713 ' : '\u2026 ') + pair[1]);
        list.appendChild(li);
      });
      setText(light, text(status.line));
      renderStatus(status);
      next.disabled = check.done !== true;
    }
    // Looks again while the step is on screen, until every line is true.
    function look() {
      checking = null;
      bridge('tour_checklist').then(function (check) {
        draw(check);
        if (area.hidden || !area.querySelector('[data-step="3"]')) return;
        if (!(check && check.done === true)) checking = window.setTimeout(look, CHECK_EVERY);
      }, function () { checking = window.setTimeout(look, CHECK_EVERY); });
    }
    if (first && typeof first === 'object') draw(first);
    if (!(first && first.done === true)) checking = window.setTimeout(look, first ? CHECK_EVERY : 0);
  });
}

function stepFour(practice) {
  var file = text(practice.file) || 'practice/practice_note.txt';
  step(4, 'See the light turn red', function (body, said) {
    if (practice.waiting === true) {
      body.appendChild(para('A change to the practice file ' + file + ' is waiting for your OK. Look at it, ' +
          'then press I Approve.'));
    } else {
      body.appendChild(para('The tour has written a practice file, ' + file + ', through Pelorin, so it is ' +
          'sealed. Nothing reads it; it is not your agent\u2019s memory.'));
      body.appendChild(para('Now the tour will change one word in it, \u201c' + text(practice.before) +
          '\u201d to \u201c' + text(practice.after) + '\u201d, the way a program outside Pelorin would: ' +
          'without your OK. Watch the light.'));
    }
    var light = el('p', 'tour-light');
    body.appendChild(light);
    var before = el('pre', 'tour-change');
    var after = el('pre', 'tour-change');
    var change = el('div', 'tour-see');
    change.hidden = true;
    change.appendChild(el('h3', '', 'Sealed copy'));
    change.appendChild(before);
    change.appendChild(el('h3', '', 'The file now'));
    change.appendChild(after);
    function showStatus(answer) {
      if (answer && answer.status && typeof answer.status === 'object') {
        renderStatus(answer.status);
        setText(light, text(answer.status.line));
      }
    }
    var row = el('div', 'row');
    row.appendChild(button('Change the practice file', 'main', function () {
      // Step 4 again makes the file when it is missing, and leaves a waiting change alone.
      bridge('tour_practice').then(function (made) {
        if (!made || made.ok !== true) return say(said, lineOf(made));
        if (made.waiting === true) return say(said, 'A change is already waiting. See the change, then press I Approve.');
        return bridge('tour_change').then(function (answer) {
          showStatus(answer);
          say(said, answer && answer.ok === true
              ? 'The practice file changed without your OK, so the light is red. A notice went to your tray too.'
              : lineOf(answer));
        });
      }, function () {});
    }));
    row.appendChild(button('See the change', 'plain', function () {
      bridge('change', [file]).then(function (view) {
        if (!view || view.ok !== true) return say(said, lineOf(view));
        setText(before, view.before == null ? '(no sealed copy)' : String(view.before));
        setText(after, view.after == null ? '(the file is not there)' : String(view.after));
        change.hidden = false;
      }, function () {});
    }));
    row.appendChild(button('I Approve', 'plain', function () {
      bridge('tour_approve').then(function (answer) {
        showStatus(answer);
        say(said, answer && answer.ok === true
            ? 'Approved. The change is sealed as the tour\u2019s own practice, and the light is back.'
            : lineOf(answer));
      }, function () {});
    }));
    row.appendChild(button('Next', 'plain', function () {
      bridge('tour_go', [5]).then(function (answer) {
        if (answer && answer.ok === true) return stepFive();
        say(said, lineOf(answer));
      }, function () {});
    }));
    body.appendChild(row);
    body.appendChild(change);
  });
}

function stepFive() {
  step(5, 'Good to know', function (body, said) {
    body.appendChild(para('Pelorin keeps watching from your tray when this window is closed. The tray\u2019s ' +
        'light is the same light you saw here.'));
    body.appendChild(para('When the light turns red, open I Approve: it shows what changed. Approve what you ' +
        'expected; anything else is worth a look.'));
    body.appendChild(para('Next, connect your AI app with Connect, so its memory is sealed as it works. Until an ' +
        'agent is connected, the light stays grey.'));
    body.appendChild(para('Help can show this tour again at any time.', 'caption'));
    var box = el('label', 'tour-field tour-check');
    var sign = document.createElement('input');
    sign.type = 'checkbox';
    sign.id = 'tour-sign-in';
    box.appendChild(sign);
    box.appendChild(el('span', '', 'Start Pelorin when I sign in to this computer'));
    body.appendChild(box);
    bridge('start_at_sign_in').then(function (answer) {
      sign.checked = !!(answer && answer.on === true);
    }, function () {});
    var row = el('div', 'row');
    row.appendChild(button('Finish', 'main', function () {
      bridge('tour_finish', [sign.checked]).then(function (answer) {
        if (!answer || answer.ok !== true) return say(said, lineOf(answer));
        if (answer.status && typeof answer.status === 'object') renderStatus(answer.status);
        finished(listOf(answer.lines));
      }, function () {});
    }));
    body.appendChild(row);
  });
}

// The tour's last card: what Finish said about starting at sign-in.
function finished(lines) {
  stopChecking();
  clear(area);
  var card = el('div', 'card tour-step');
  card.setAttribute('data-step', 'finished');
  card.appendChild(el('h1', '', 'All set'));
  lines.forEach(function (line) { card.appendChild(para(line)); });
  var row = el('div', 'row');
  row.appendChild(button('Open Home', 'main', function () {
    closeArea();
    show('home');
  }));
  card.appendChild(row);
  area.appendChild(card);
  tourOn = false;
}

// What the tour shows when a red that is not the tour's own needs the person first.
function heldBack(info) {
  stopChecking();
  clear(area);
  openArea();
  var card = el('div', 'card tour-step tour-held');
  card.setAttribute('data-step', 'held');
  if (info.could_not_check === true) {
    card.appendChild(el('h1', '', 'The tour waits for the light'));
    card.appendChild(para('The light could not be checked just now, so the tour cannot go on yet. Try again ' +
        'in a moment.'));
  } else {
    card.appendChild(el('h1', '', 'Something needs you first'));
    card.appendChild(para('Your record shows a red that is not the tour\u2019s practice change. Look at it on ' +
        'I Approve first; the tour can go on once the light is no longer red.'));
  }
  var row = el('div', 'row');
  row.appendChild(button('Try again', 'main', function () { lookForTour(); }));
  if (info.could_not_check !== true) {
    row.appendChild(button('Open I Approve', 'plain', function () {
      clear(area);
      area.hidden = true;
      show('changes');
    }));
  }
  card.appendChild(row);
  area.appendChild(card);
}

// Asks the tour whether it shows and where, just after the page's own status call.
function ask() {
  return bridge('tour').then(function (info) {
    if (!info || info.show !== true) {
      if (tourOn || !area.hidden) closeArea();
      return;
    }
    setUp = info.set_up === true;
    tourOn = true;
    if (info.real_red === true) {
      // A replay from Help held back by a real red ends here, without Finish.
      if (info.could_not_check !== true) bridge('tour_end_replay').catch(function () {});
      heldBack(info);
      return;
    }
    var at = typeof info.step === 'number' ? info.step : 1;
    if (at === 2) return stepTwo(info);
    if (at === 3) return stepThree([], null);
    if (at === 4) {
      return bridge('tour_practice').then(function (answer) {
        if (answer && answer.ok === true) stepFour(answer);
        else stepThree([], null);
      }, function () {});
    }
    if (at === 5) return stepFive();
    return stepOne();
  }, function () {});
}
onShow('firstrun', ask);
