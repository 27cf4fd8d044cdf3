#include "witness/client/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "witness/client/clean.h"
#include "witness/client/identity.h"
#include "witness/client/plain_words.h"
#include "witness/client/refusals.h"
#include "witness/client/strict_json.h"

namespace witness::client {

namespace {

using Steady = std::chrono::steady_clock;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

struct SplitUrl {
  std::string scheme;     // lower case
  std::string authority;  // between "//" and the path
  std::string host;       // lower case, no brackets, no user, no port
  bool has_query_or_fragment = false;
};

// Splits a URL the way the checks need; nullopt when it cannot be split at all.
std::optional<SplitUrl> split_url(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  SplitUrl out;
  std::string rest = url;
  auto colon = url.find(':');
  if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]))) {
    bool scheme_ok = std::all_of(url.begin(), url.begin() + static_cast<long>(colon),
                                 [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
    if (scheme_ok) {
      out.scheme = lower(url.substr(0, colon));
      rest = url.substr(colon + 1);
    }
  }
  out.has_query_or_fragment = rest.find_first_of("?#") != std::string::npos;
  if (rest.starts_with("//")) {
    auto end = rest.find_first_of("/?#", 2);
    out.authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
  }
  std::string host = out.authority;
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (host.starts_with("[")) {
    auto close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = host.substr(1, close - 1);
  } else {
    if (host.find(']') != std::string::npos) return std::nullopt;
    if (auto p = host.find(':'); p != std::string::npos) host.resize(p);
  }
  out.host = lower(host);
  return out;
}

void curl_once() {
  static std::once_flag flag;
  std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string seconds_text(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", static_cast<double>(ms.count()) / 1000.0);
  return buf;
}

// What one request has seen so far; the callbacks fill it, the loop reads it.
struct Transfer {
  std::string url;
  std::size_t cap = 0;
  std::string body;
  std::optional<std::string> content_length;
  bool interim = false;             // the response in progress is a 1xx
  bool headers_done = false;        // the final response's headers have all come
  std::optional<std::string> stop;  // our own reason for ending the transfer early
  bool over_cap = false;            // the reason is a reply larger than the cap
  Steady::time_point last_data;
};

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Whether a run of decimal digits names a number above the cap.
bool digits_exceed(const std::string& digits, std::size_t cap) {
  auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return false;
  std::string d = digits.substr(first);
  std::string c = std::to_string(cap);
  if (d.size() != c.size()) return d.size() > c.size();
  return d > c;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  t->last_data = Steady::now();
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a 1xx, another follows).
    t->content_length.reset();
    auto sp = line.find(' ');
    t->interim = sp != std::string::npos && sp + 1 < line.size() && line[sp + 1] == '1';
    return size * count;
  }
  std::string bare = trim(line);
  if (bare.empty()) {
    if (t->interim) return size * count;
    t->headers_done = true;
    if (t->content_length && all_digits(*t->content_length) && digits_exceed(*t->content_length, t->cap)) {
      t->stop = "the reply from " + clean(t->url) + " is " + clean(*t->content_length) + " bytes, larger than " +
                std::to_string(t->cap) + " bytes";
      t->over_cap = true;
      return 0;
    }
    return size * count;
  }
  auto colon = bare.find(':');
  if (colon != std::string::npos && lower(bare.substr(0, colon)) == "content-length") {
    t->content_length = trim(bare.substr(colon + 1));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  t->last_data = Steady::now();
  if (t->body.size() + n > t->cap) {
    t->stop = "the reply from " + clean(t->url) + " is larger than " + std::to_string(t->cap) + " bytes";
    t->over_cap = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string url_host(const std::string& url) {
  auto split = split_url(url);
  return split ? split->host : std::string();
}

std::string base_url(const nlohmann::json& value, const std::string& field) {
  if (!value.is_string()) throw Refused(field, "must be a URL");
  std::string url = value.get<std::string>();
  auto split = split_url(url);
  if (!split) throw Refused(field, "is not a valid URL");
  if (split->scheme != "http" && split->scheme != "https") throw Refused(field, "only http and https URLs are used");
  if (split->host.empty()) throw Refused(field, "the URL has no host");
  if (split->has_query_or_fragment) throw Refused(field, "the URL must not carry a query or a fragment");
  while (url.ends_with("/")) url.pop_back();
  return url;
}

bool pin_key_url_ok(const std::string& base) {
  auto split = split_url(base);
  if (!split || split->host.empty()) return false;
  if (split->scheme == "https") return true;
  if (split->scheme != "http") return false;
  return split->host == "127.0.0.1" || split->host == "::1" || split->host == "localhost";
}

HttpReply http_request(const std::string& method, const std::string& url, const std::optional<std::string>& body,
                       std::size_t cap, const Headers& extra_headers, const HttpOptions& options) {
  curl_once();
  const std::string shown_url = clean(url);
  const auto start = Steady::now();

  std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) throw Unreachable("cannot reach " + shown_url + ": the HTTP client could not start");

  Transfer t;
  t.url = url;
  t.cap = cap;
  t.last_data = start;

  curl_slist* raw_headers = nullptr;
  auto add_header = [&](const std::string& h) { raw_headers = curl_slist_append(raw_headers, h.c_str()); };
  add_header("Accept: application/json");
  if (body) add_header("Content-Type: application/json");
  for (const auto& [name, value] : extra_headers) add_header(name + ": " + value);
  add_header("Expect:");  // no wait for a 100 Continue before the body goes
  std::unique_ptr<curl_slist, ListDeleter> headers(raw_headers);

  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body->data());
  }

  curl_multi_add_handle(multi.get(), e);
  bool connected = false;
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (!running || t.stop) break;
    auto now = Steady::now();
    if (!connected) {
      // Time spent connecting is bounded on its own; the wait for data starts after it.
      curl_off_t ready_us = 0;
      if (curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &ready_us) == CURLE_OK && ready_us > 0) {
        connected = true;
        t.last_data = std::max(t.last_data, start + std::chrono::microseconds(ready_us));
      }
    }
    if (now - start > options.deadline) {
      t.stop =
          "the witness at " + shown_url + " took more than " + seconds_text(options.deadline) + " seconds to answer";
      break;
    }
    if (connected && now - t.last_data > options.timeout) {
      std::string waited = "no data came for " + seconds_text(options.timeout) + " seconds";
      t.stop = t.headers_done ? "the reply from " + shown_url + " could not be read: " + waited
                              : "cannot reach " + shown_url + ": " + waited;
      break;
    }
    auto left = std::min(options.deadline - (now - start), options.timeout - (now - t.last_data));
    auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    wait_ms = std::clamp<long long>(wait_ms, 1, 200);
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }

  CURLcode result = CURLE_OK;
  bool finished = false;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE) {
      result = msg->data.result;
      finished = true;
    }
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // Whether the request went out on a connection made: past that point a reply that is not
  // HTTP at all came from the witness's address, not from a network that failed.
  curl_off_t sent_us = 0;
  const bool sent = curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &sent_us) == CURLE_OK && sent_us > 0;
  curl_multi_remove_handle(multi.get(), e);

  if (t.stop) {
    if (t.over_cap) throw Unanswered(*t.stop);
    throw Unreachable(*t.stop);
  }
  if (!finished || result != CURLE_OK) {
    std::string reason = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(result));
    const bool not_http = sent && (result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL);
    std::string sentence = t.headers_done ? "the reply from " + shown_url + " could not be read: " + clean(reason)
                                          : "cannot reach " + shown_url + ": " + clean(reason);
    if (not_http) throw Unanswered(sentence);
    throw Unreachable(sentence);
  }
  return {status, std::move(t.body)};
}

WitnessRefusal refusal_from_reply(const HttpReply& reply) {
  const int status = static_cast<int>(reply.status);
  nlohmann::json body;
  try {
    body = read_json(reply.body);
  } catch (const JsonRefused&) {
    body = nullptr;
  }
  if (!body.is_object()) {
    return WitnessRefusal(status, std::nullopt, nlohmann::json("the witness refused without a readable reason"));
  }
  auto member = [&](const char* name) -> std::optional<nlohmann::json> {
    auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    return *it;
  };
  return WitnessRefusal(status, member("field"), member("reason"));
}

WitnessKey witness_key(const nlohmann::json& value, const std::string& field) {
  if (!value.is_object()) throw Refused(field, "the witness key must be a JSON object");
  auto pk = value.find("public_key");
  if (pk == value.end() || !pk->is_string() || !is_lower_hex(pk->get<std::string>(), 64)) {
    throw Refused(field, "the witness public key must be 64 lower case hex characters");
  }
  std::string public_key = pk->get<std::string>();
  std::string raw = hex_to_bytes(public_key);
  std::string key_id = key_id_of(raw);
  auto kid = value.find("key_id");
  if (kid == value.end() || !kid->is_string() || kid->get<std::string>() != key_id) {
    throw Refused(field, "the witness key_id is not the SHA-256 of its public key");
  }
  std::string did = did_of(raw);
  auto id = value.find("id");
  if (id != value.end() && !(id->is_string() && id->get<std::string>() == did)) {
    throw Refused(field, "the witness identifier does not name its public key");
  }
  return {did, key_id, public_key};
}

WitnessKey fetch_witness(const std::string& base, const HttpOptions& options) {
  HttpReply reply = http_request("GET", base + API + "/key", std::nullopt, MAX_SMALL, {}, options);
  if (reply.status == 429) throw Busy("the witness key endpoint answered status 429, too many requests just now");
  if (reply.status >= 500) throw Trouble("the witness key endpoint answered status " + std::to_string(reply.status));
  if (reply.status != 200) {
    throw Unanswered("the witness key endpoint answered status " + std::to_string(reply.status));
  }
  nlohmann::json parsed;
  try {
    parsed = read_json(reply.body);
  } catch (const JsonRefused&) {
    throw Refused("key_id", "the witness served a key that is not valid JSON", PLAIN_KEY_ANSWER_UNREADABLE);
  }
  try {
    return witness_key(parsed, "key_id");
  } catch (const Refused& r) {
    throw Refused(r.field(), r.reason(), PLAIN_KEY_ANSWER_UNREADABLE);
  }
}

std::string fetch_witness_id(const std::string& base, const HttpOptions& options) {
  return fetch_witness(base, options).id;
}

}  // namespace witness::client
