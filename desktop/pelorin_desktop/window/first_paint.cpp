/*
 * Waits for the page's paint signal and steps down when it does not come: the page from a file,
 * then a plain page and an alert. Threads from start and start_retry enter through watch or retry,
 * where run_lock_ admits one at a time, and go on to run. The signal arrives through ready, which
 * sets a flag under lock_ and wakes the wait in painted; stop wakes the same wait and joins the
 * threads.
 */
#include "desktop/pelorin_desktop/window/first_paint.h"

#include <chrono>

#include "desktop/pelorin_desktop/core/expected_failure.h"
#include "desktop/pelorin_desktop/text/random_text.h"
#include "seal/platform/thread_name.h"
#include "seal/platform/whole_file.h"

namespace desktop::window {
namespace {

// Writes a copy into the jobs folder, replacing whatever stands at its name (a link included)
// without ever writing through it; answers where it is.
std::filesystem::path write_copy(const std::filesystem::path& jobs, std::string_view name, const std::string& text) {
  std::filesystem::create_directories(jobs);
  const std::filesystem::path target = jobs / std::string(name);
  seal::WholeFileOptions options;
  options.temporary_name = std::string(name) + "." + random_hex(16) + ".tmp";
  options.replace_link = true;
  seal::write_whole_file(target, text, options);
  return target;
}

// A failed step is skipped: the watch never stops the program. A fault of ours still goes on.
template <typename Step>
void skipping(Step step) {
  try {
    step();
  } catch (const WindowFailure&) {
  } catch (...) {
    caught_expected();
  }
}

}  // namespace

std::string fallback_html(const std::optional<std::string>& css) {
  std::string html =
      "<!doctype html>\n<html lang=\"en\" data-theme=\"dark\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      std::string(FALLBACK_CSP) + "\">\n<title>Pelorin</title>\n";
  // The body rule reads the theme's variables, so it goes in only with the theme's CSS, and after
  // it, so that it wins over an equally specific rule there.
  if (css) {
    html += "<style>\n" + *css +
            "\nbody { margin: 40px; background: var(--ground); color: var(--ink); font-family: var(--font-body); }\n"
            "</style>\n";
  }
  html += "</head>\n<body>\n<p>" + std::string(FALLBACK_LINE) +
          "</p>\n<button type=\"button\" onclick=\"try { if (window.pelorin && window.pelorin.call) "
          "window.pelorin.call('page_retry', []); } catch (e) {}\">Retry</button>\n"
          "<p>If Retry does nothing, quit Pelorin from the tray and open it again.</p>\n</body>\n</html>\n";
  return html;
}

// jobs_ is declared before log_, so it is copied before log_ takes jobs by move; swapping the two
// members would copy from a moved-from value.
FirstPaint::FirstPaint(WebWindow& window, std::function<std::string()> page, std::optional<std::filesystem::path> jobs,
                       std::string version, const Clock& clock, FirstPaintOptions options)
    : window_(window),
      page_(std::move(page)),
      jobs_(jobs),
      version_(std::move(version)),
      log_(std::move(jobs), clock),
      options_(std::move(options)) {}

FirstPaint::~FirstPaint() { stop(); }

void FirstPaint::stop() {
  std::vector<std::thread> running;
  {
    // Under the threads' lock, so that no thread starts after the ones waited for.
    const std::lock_guard threads_held(threads_lock_);
    {
      // stopping_ is atomic, yet it is set under lock_: otherwise a wait could test it, miss the
      // notify and sleep out its full time.
      const std::lock_guard held(lock_);
      stopping_ = true;
    }
    // Taking the threads out lets the joins run without threads_lock_, and a second stop finds
    // none left. A watch thread must not call stop, as it would join itself.
    running.swap(threads_);
  }
  changed_.notify_all();
  for (std::thread& one : running) one.join();
}

void FirstPaint::set_notify(Notify notify) {
  const std::lock_guard held(lock_);
  notify_ = std::move(notify);
}

void FirstPaint::ready() {
  {
    const std::lock_guard held(lock_);
    ready_ = true;
  }
  changed_.notify_all();
}

void FirstPaint::loaded() {
  loaded_ = true;
  line("the page finished loading");
}

void FirstPaint::note_start() { line("window started, window library " + version_); }

void FirstPaint::line(std::string_view text) const { log_.line(text); }

bool FirstPaint::painted() {
  {
    std::unique_lock held(lock_);
    if (ready_) return true;
    if (!options_.wait) {
      // The ready_ test after the wait still runs under the lock and turns a wait ended by stop
      // into false.
      return changed_.wait_for(held, std::chrono::duration<double>(options_.seconds), [&] {
        return ready_ || stopping_.load();
      }) && ready_;
    }
  }
  return options_.wait(options_.seconds);
}

std::string FirstPaint::run() {
  if (painted()) {
    line(PAINTED);
    return std::string(WATCH_PAINTED);
  }
  if (stopping()) return std::string(WATCH_STOPPED);
  line("the page did not paint within " + std::to_string(PAINT_SECONDS) + " seconds; window library " + version_ +
       "; navigation finished: " + (loaded_ ? "yes" : "no") + "; loading it from a file");
  if (jobs_) skipping([&] { window_.load_file(write_copy(*jobs_, PAGE_COPY, page_())); });

  if (painted()) {
    line("the page painted after it was loaded from a file");
    return std::string(WATCH_PAINTED_AFTER_RETRY);
  }
  if (stopping()) return std::string(WATCH_STOPPED);
  line("the page did not paint from the file either within " + std::to_string(PAINT_SECONDS) +
       " seconds; showing the plain page with Retry");
  const std::string plain = fallback_html(options_.css);
  // Turns true only after load_file returns, so a failed write or load falls through to the load
  // from memory.
  bool from_file = false;
  if (jobs_) {
    skipping([&] {
      window_.load_file(write_copy(*jobs_, FALLBACK_COPY, plain));
      from_file = true;
    });
  }
  if (!from_file) skipping([&] { window_.load_html(plain); });

  Notify notify;
  {
    const std::lock_guard held(lock_);
    // Copied so that the alert runs without lock_, which ready and stop also need.
    notify = notify_;
  }
  bool shown = false;
  try {
    shown = notify && notify(std::string(ALERT_TITLE), std::string(ALERT_BODY));
  } catch (const std::exception&) {
    // An alert that raised was not shown, whatever raised it.
    shown = false;
  }
  if (!shown) line(ALERT_NOT_SHOWN);
  return std::string(WATCH_FALLBACK);
}

std::string FirstPaint::watch() {
  // The lock is held until run returns. A thread must not try a std::mutex it already holds, so
  // nothing that run calls may call watch or retry on the same thread.
  const std::unique_lock held(run_lock_, std::try_to_lock);
  if (!held.owns_lock()) return std::string(WATCH_RUNNING);
  return run();
}

std::string FirstPaint::retry() {
  const std::unique_lock held(run_lock_, std::try_to_lock);
  if (!held.owns_lock()) return std::string(WATCH_RUNNING);
  {
    // Cleared before the load: a flag left from an earlier paint would end the wait at once, and
    // clearing it afterwards could wipe out the new page's signal.
    const std::lock_guard ready_held(lock_);
    ready_ = false;
  }
  loaded_ = false;
  skipping([&] { window_.load_html(page_()); });
  return run();
}

void FirstPaint::on_thread(const char* name, std::function<void()> work) {
  const std::lock_guard held(threads_lock_);
  // stop sets stopping_ under the same lock, so a thread is either turned away here or among those
  // stop joins.
  if (stopping()) return;
  threads_.emplace_back([this, name, work = std::move(work)] {
    seal::name_this_thread(name);
    try {
      work();
    } catch (const std::exception& e) {
      // The watch's last guard: it never ends the program.
      line(std::string("the first-paint watch ended on an error: ") + e.what());
    }
  });
}

void FirstPaint::start() {
  on_thread(PAINT_THREAD, [this] { watch(); });
}

void FirstPaint::start_retry() {
  on_thread(PAINT_RETRY_THREAD, [this] { retry(); });
}

}  // namespace desktop::window
