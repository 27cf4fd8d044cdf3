/*
 * Builds the export's HTML page as one string from the index and the namespace rows. render_page
 * writes fixed lines and fills in values through shown and html_escape, while fold_cell searches a
 * namespace's rows for the latest fold or root. A needed value that is absent or of the wrong kind
 * throws Missing from whichever helper meets it, and render_page turns that into an empty result,
 * so no half-filled page gets out.
 */
#include "witness/lib/exports/export_page.h"

#include "witness/lib/contract/pins.h"

namespace witness::exports {

namespace {

// A value the page shows: text, or a whole number in decimal; anything else is missing.
struct Missing {};

// Text is escaped here, so callers must not escape it again. Numbers go in as decimal digits, and
// a boolean, null, list or object counts as missing.
std::string shown(const Json* value) {
  if (value == nullptr) throw Missing{};
  if (value->is_string()) return html_escape(value->as_string());
  if (value->is_integer()) return value->integer_text();
  throw Missing{};
}

// For members the page cannot do without. The reference points into obj, which must outlive it.
const Json& member(const Json& obj, std::string_view key) {
  const Json* value = obj.find(key);
  if (value == nullptr) throw Missing{};
  return *value;
}

// Walks from the newest row back and takes the first one that has something to show, looking only
// at pins of the same kind as the latest. If rows 1 to 3 are of the plain kind and only row 2 has
// a fold that is not null, the cell shows row 2's.
std::string fold_cell(const Json& latest_pin, const std::vector<Json>& rows) {
  const bool contract = is_contract(latest_pin);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const Json& pin = member(*it, "pin");
    if (is_contract(pin) != contract) continue;
    if (contract) {
      // A contract pin may lack root and is passed over, whereas a plain pin must have a fold
      // member, even if null; without one the whole page is given up.
      if (!pin.contains("root")) continue;
      return "root at n <code>" + shown(pin.find("root_n")) + "</code> <code>" + shown(pin.find("root")) + "</code>";
    }
    const Json& fold = member(pin, "fold");
    if (fold.is_null()) continue;
    return "<code>" + shown(fold.find("day")) + "</code> <code>" + shown(fold.find("digest")) + "</code>";
  }
  return "none";
}

}  // namespace

// Each character is looked at once, so the & of an escape just added is not escaped again: a<b&c
// becomes a&lt;b&amp;c.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> render_page(const Json& index, const NamespaceRows& logs) {
  try {
    std::string page;
    // Adds the text as it stands plus one newline. Nothing is escaped here, so values must have
    // passed through shown or html_escape first, and literal angle brackets in fixed text are
    // written as entities.
    auto line = [&](std::string_view text) {
      page += text;
      page.push_back('\n');
    };
    line("<!DOCTYPE html>");
    line("<html lang=\"en\">");
    line("<head>");
    line("<meta charset=\"utf-8\">");
    // This policy makes a browser refuse scripts, styles, images and fonts, inline scripts and
    // styles included, so adding any of these to the page would have no effect.
    line("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">");
    line("<title>Witness record</title>");
    line("</head>");
    line("<body>");
    line("<h1>Witness record</h1>");
    line(
        "<p>This folder is a public copy of what this witness has stored. Each namespace holds the signed pins one "
        "pinner sent, in the order they arrived, each row chained to the row before it. Once a day the witness folds "
        "every row received that day into one digest and signs it with its own key.</p>");
    line("<h2>Service</h2>");
    line("<p>Witness key_id: <code>" + shown(index.find("key_id")) + "</code></p>");
    line("<h2>Latest daily fold</h2>");
    // An absent latest_fold and a null one both mean that no day is folded, unlike namespaces
    // below, whose absence gives up the page.
    const Json* fold = index.find("latest_fold");
    if (fold == nullptr || fold->is_null()) {
      line("<p>No day has been folded yet.</p>");
    } else {
      line("<p>Day <code>" + shown(fold->find("day")) + "</code>: " + shown(fold->find("rows")) + " rows in " +
           shown(fold->find("namespaces")) + " namespaces. Digest <code>" + shown(fold->find("digest")) +
           "</code>, chain <code>" + shown(fold->find("chain")) + "</code>.</p>");
    }
    line("<h2>Namespaces</h2>");
    const Json& namespaces = member(index, "namespaces");
    if (!namespaces.is_object()) throw Missing{};
    if (namespaces.as_object().empty()) {
      line("<p>No namespace has been pinned yet.</p>");
    } else {
      line("<table>");
      line(
          "<thead><tr><th>Namespace</th><th>Rows</th><th>Latest tip</th><th>Latest fold</th><th>Received</th>"
          "<th>Row chain</th></tr></thead>");
      line("<tbody>");
      // The index's map keeps its names in code point order, the page's sorted order.
      for (const auto& [name, row] : namespaces.as_object()) {
        auto rows = logs.find(name);
        // The index decides which namespaces appear. One without an entry in logs gives up the
        // page, while one found only in logs is not shown.
        if (rows == logs.end()) throw Missing{};
        const Json& pin = member(row, "pin");
        // The point shown as the latest tip sits under head in a contract pin and under tip in
        // other pins; both carry n and chain.
        const Json& point = member(pin, is_contract(pin) ? "head" : "tip");
        line("<tr><td>" + html_escape(name) + "</td><td>" + shown(row.find("seq")) + "</td><td>" +
             shown(point.find("n")) + " <code>" + shown(point.find("chain")) + "</code></td><td>" +
             fold_cell(pin, rows->second) + "</td><td><code>" + shown(row.find("received_at")) +
             "</code></td><td><code>" + shown(row.find("chain")) + "</code></td></tr>");
      }
      line("</tbody>");
      line("</table>");
    }
    line("<p>Anyone can check this copy with the witness tools: <code>verify-export &lt;folder&gt;</code></p>");
    line("</body>");
    line("</html>");
    return page;
  } catch (const Missing&) {
    return std::nullopt;
  }
}

}  // namespace witness::exports
