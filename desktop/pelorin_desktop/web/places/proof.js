// Proof: the proof bundle into a folder the person picks in the system's own dialog, and for one
// note a court packet, its stamp shown here, or the stamp card saved as a PDF. The places come
// from the dialogs the program opens; the page never names one.
var SEAL_PREFIX = 'data:image/png;base64,';

function list(value) { return Array.isArray(value) ? value : []; }

function fillList(element, values) {
  clear(element);
  list(values).forEach(function (value) { item(element, text(value)); });
}

function showBundle(answer) {
  var box = byId('proof-bundle-result');
  box.hidden = false;
  var made = answer && answer.ok === true;
  var file = text(answer && answer.file);
  setText(byId('proof-bundle-line'), answer && answer.cancelled === true ? text(answer.error)
      : file ? 'Made ' + file + (made ? '. It was checked and it holds.' : ', but its check found problems.')
      : text(answer && answer.error));
  setText(byId('proof-bundle-witness'), file ? text(answer.witness) : '');
  setText(byId('proof-bundle-sample'), file ? text(answer.sample_line) : '');
  fillList(byId('proof-bundle-problems'), answer && answer.problems);
  setText(byId('proof-bundle-lines'), list(answer && answer.lines).map(text).join('\n'));
}

function showNote(answer) {
  byId('proof-note-result').hidden = false;
  var good = answer && answer.ok === true;
  setText(byId('proof-note-line'), text(answer && (answer.line || answer.error)));
  setText(byId('proof-note-pdf'), text(answer && answer.pdf_line));
  setText(byId('proof-note-not-proven'), good ? text(answer.not_proven) : '');
  fillList(byId('proof-note-problems'), answer && answer.problems);
}

function showCard(answer) {
  var card = byId('proof-card');
  var shown = answer && typeof answer.card === 'string' && answer.card !== '';
  card.hidden = !shown;
  if (!shown) return;
  setText(byId('proof-card-text'), answer.card);
  var old = byId('proof-seal');
  if (old) old.parentNode.removeChild(old);
  var picture = text(answer.seal_image);
  // Only the program's own picture, carried as data; the element is made only to show it.
  if (picture.indexOf(SEAL_PREFIX) === 0) {
    var seal = document.createElement('img');
    seal.id = 'proof-seal';
    seal.alt = 'The Pelorin seal';
    seal.width = 72;
    seal.height = 72;
    seal.src = picture;
    card.insertBefore(seal, card.firstChild);
  }
  setText(byId('proof-card-left-out'), text(answer.receipts_left_out));
}

function busy(button, work) {
  button.disabled = true;
  return work().then(function () { button.disabled = false; }, function () { button.disabled = false; });
}

function note() { return byId('proof-note').value; }

byId('proof-bundle').addEventListener('click', function () {
  busy(byId('proof-bundle'), function () { return bridge('make_proof').then(showBundle); });
});
byId('proof-packet').addEventListener('click', function () {
  busy(byId('proof-packet'), function () {
    byId('proof-card').hidden = true;
    return bridge('make_packet', [note()]).then(showNote);
  });
});
byId('proof-stamp').addEventListener('click', function () {
  busy(byId('proof-stamp'), function () {
    return bridge('make_stamp', [note()]).then(function (answer) {
      showCard(answer);
      byId('proof-note-result').hidden = answer && answer.ok === true;
      if (!(answer && answer.ok === true)) showNote(answer);
    });
  });
});
byId('proof-stamp-pdf').addEventListener('click', function () {
  busy(byId('proof-stamp-pdf'), function () {
    return bridge('stamp_pdf', [note()]).then(function (answer) {
      showCard(answer);
      showNote(answer);
    });
  });
});

// The notes a court packet can be made of, offered as the box's suggestions.
onShow('proof', function () {
  bridge('timeline').then(function (view) {
    var choices = byId('proof-notes');
    clear(choices);
    var seen = Object.create(null);
    list(view && view.rows).forEach(function (row) {
      var path = row && row.packet === true ? text(row.path) : '';
      if (!path || seen[path]) return;
      seen[path] = true;
      var option = document.createElement('option');
      option.value = path;
      choices.appendChild(option);
    });
  }, function () {});
});
